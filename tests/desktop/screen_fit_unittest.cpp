/*
 * Checks how the configured window size and limits are adapted to the monitor. fit_to_work_area
 * shrinks them to the work area and keeps height free for a title bar; fill_screen takes the whole
 * screen instead. Both cap the minimums to what fits, and both leave the configuration alone when
 * there is no monitor or its area is empty.
 */
#include <gtest/gtest.h>

#include "window/logic/screen_fit.hpp"

namespace mv::window {
namespace {

struct FitCase {
  const char* name;
  std::optional<WorkArea> area;
  InnerSize size;
  std::optional<double> min_width, min_height;
};

// The rows keep 40 units of height free: an area of 960 by 540 turns 1280 by 800 into 960 by 500,
// and the minimum height 600 drops to 500 with it. An area 30 high would give a negative height,
// so the result stops at 1.
TEST(ScreenFit, DefaultAndMinimumNeverExceedTheWorkAreaBelowATitleBar) {
  const SizeLimits configured{400, 600, std::nullopt, std::nullopt};
  const FitCase cases[] = {
      {"1920x1080 at scale 1: unchanged", WorkArea{1920, 1080}, {1280, 800}, 400, 600},
      {"1920x1080 at scale 2", WorkArea{960, 540}, {960, 500}, 400, 500},
      {"laptop 1366x768 with a panel", WorkArea{1366, 740}, {1280, 700}, 400, 600},
      {"1920x1080 at scale 3", WorkArea{640, 360}, {640, 320}, 400, 320},
      {"tiny", WorkArea{300, 30}, {300, 1}, 300, 1},
      {"no monitor: unchanged", std::nullopt, {1280, 800}, 400, 600},
      {"empty work area: unchanged", WorkArea{0, 0}, {1280, 800}, 400, 600},
  };
  for (const auto& c : cases) {
    FittedSize fitted = fit_to_work_area({1280, 800}, configured, c.area);
    EXPECT_EQ(fitted.size, c.size) << c.name;
    EXPECT_EQ(fitted.limits.min_width, c.min_width) << c.name;
    EXPECT_EQ(fitted.limits.min_height, c.min_height) << c.name;
    EXPECT_FALSE(fitted.limits.max_width) << c.name;
  }
}

// The minimum height 500 drops to 320, as 360 less 40 is left, but the maximum width 2000 stays
// although the area is only 640 wide.
TEST(ScreenFit, UnsetLimitsStayUnsetAndMaximumsStay) {
  FittedSize fitted = fit_to_work_area({800, 600}, {std::nullopt, 500, 2000, std::nullopt}, WorkArea{640, 360});
  EXPECT_EQ(fitted.size, (InnerSize{640, 320}));
  EXPECT_FALSE(fitted.limits.min_width);
  EXPECT_EQ(fitted.limits.min_height, 320);
  EXPECT_EQ(fitted.limits.max_width, 2000);
}

// Unlike fitting, this can enlarge: 1280 by 800 becomes 1920 by 1080 on such a screen. No title
// bar height is taken off, so a screen 400 high caps the minimum height 600 at 400, not 360.
TEST(ScreenFit, GameModeFillsTheWholeScreenWithMinimumsWithinIt) {
  const SizeLimits configured{400, 600, std::nullopt, std::nullopt};
  const FitCase cases[] = {
      {"handheld 1280x800: no room kept for a title bar", WorkArea{1280, 800}, {1280, 800}, 400, 600},
      {"1920x1080: larger than the configured size", WorkArea{1920, 1080}, {1920, 1080}, 400, 600},
      {"small screen", WorkArea{640, 400}, {640, 400}, 400, 400},
      {"no monitor: unchanged", std::nullopt, {1280, 800}, 400, 600},
      {"empty screen: unchanged", WorkArea{0, 0}, {1280, 800}, 400, 600},
  };
  for (const auto& c : cases) {
    FittedSize fitted = fill_screen({1280, 800}, configured, c.area);
    EXPECT_EQ(fitted.size, c.size) << c.name;
    EXPECT_EQ(fitted.limits.min_width, c.min_width) << c.name;
    EXPECT_EQ(fitted.limits.min_height, c.min_height) << c.name;
  }
}

}  // namespace
}  // namespace mv::window
