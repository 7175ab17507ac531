/*
 * Fits a window's size and minimums to a monitor area, either by shrinking the size or by
 * replacing it with the whole screen. Both ways then lower the minimums to the final size.
 */
#include "window/logic/screen_fit.hpp"

#include <algorithm>

namespace mv::window {
namespace {

// An area with a zero or negative side is treated like a missing one.
bool usable(const std::optional<WorkArea>& area) { return area && area->width > 0 && area->height > 0; }

FittedSize with_minimums_within(InnerSize size, SizeLimits limits) {
  // A minimum above the fitted size would contradict it: a minimum of 1024 with a width of 960
  // becomes 960. Unset minimums stay unset.
  if (limits.min_width) limits.min_width = std::min<double>(*limits.min_width, size.width);
  if (limits.min_height) limits.min_height = std::min<double>(*limits.min_height, size.height);
  return {size, limits};
}

}  // namespace

FittedSize fit_to_work_area(InnerSize size, SizeLimits limits, std::optional<WorkArea> area) {
  if (!usable(area)) return {size, limits};
  const std::int32_t room_width = area->width;
  // At least 1, even on an area lower than the allowance. On a 1280 by 720 area, a 1280 by 800
  // window becomes 1280 by 680.
  const std::int32_t room_height = std::max<std::int32_t>(1, area->height - kTitleBarAllowance);
  size.width = std::min(size.width, room_width);
  size.height = std::min(size.height, room_height);
  return with_minimums_within(size, limits);
}

FittedSize fill_screen(InnerSize size, SizeLimits limits, std::optional<WorkArea> screen) {
  if (!usable(screen)) return {size, limits};
  // The configured size is replaced, so a small window grows too.
  return with_minimums_within({screen->width, screen->height}, limits);
}

}  // namespace mv::window
