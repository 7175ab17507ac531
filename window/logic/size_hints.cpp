/*
 * Translates the configured limits and size into the integers GTK takes. size_limits() collects
 * the optional limits, which may be adjusted before size_hints() rounds them and sets the mask.
 */
#include "window/logic/size_hints.hpp"

#include <limits>

#include "window/logic/pixels.hpp"

namespace mv::window {
namespace {

// Extreme values leave a dimension unrestricted when its partner has turned on the shared mask
// bit.
constexpr std::int32_t kUnsetMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kUnsetMax = std::numeric_limits<std::int32_t>::max();

std::int32_t limit_or(const std::optional<double>& value, std::int32_t fallback) {
  return value ? round_to_i32(*value) : fallback;
}

}  // namespace

SizeLimits size_limits(const WindowConfig& config) {
  return {config.min_width, config.min_height, config.max_width, config.max_height};
}

SizeHints size_hints(const SizeLimits& limits) {
  SizeHints hints;
  hints.min_width = limit_or(limits.min_width, kUnsetMin);
  hints.min_height = limit_or(limits.min_height, kUnsetMin);
  hints.max_width = limit_or(limits.max_width, kUnsetMax);
  hints.max_height = limit_or(limits.max_height, kUnsetMax);
  // One bit covers both dimensions: with only min_width 640 set, the bit is on and min_height
  // holds kUnsetMin.
  if (limits.min_width || limits.min_height) hints.mask |= kHintMinSize;
  if (limits.max_width || limits.max_height) hints.mask |= kHintMaxSize;
  return hints;
}

InnerSize initial_inner_size(std::optional<double> width, std::optional<double> height) {
  // A size needs both halves: a width of 1000 without a height still gives 800 by 600.
  if (!width || !height) return {800, 600};
  return {round_to_i32(*width), round_to_i32(*height)};
}

}  // namespace mv::window
