#pragma once
// The window's default and minimum size fitted to the screen it opens on, so
// that it never starts larger than the screen (a large scale factor makes a
// 1280 by 800 logical window 2560 by 1600 device pixels).

#include <cstdint>
#include <optional>

#include "window/logic/size_hints.hpp"

namespace mv::window {

// The room a window may take, in logical pixels: the monitor's work area
// (without panels and docks).
struct WorkArea {
  std::int32_t width = 0, height = 0;
};

// Room left at the bottom of the work area for the title bar the window
// manager adds above the window's inner size.
inline constexpr std::int32_t kTitleBarAllowance = 40;

struct FittedSize {
  InnerSize size;
  SizeLimits limits;
};

// The configured inner size shrunk, in each dimension, to what fits the work
// area below a title bar, and every minimum no larger than that size.
// Maximums stay. Without a work area nothing changes.
FittedSize fit_to_work_area(InnerSize size, SizeLimits limits, std::optional<WorkArea> area);

// A window that fills the screen (game mode): the monitor's whole size, `screen`,
// with every minimum no larger than it. Maximums stay. Without a screen the
// configured size stays.
FittedSize fill_screen(InnerSize size, SizeLimits limits, std::optional<WorkArea> screen);

}  // namespace mv::window
