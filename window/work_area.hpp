#pragma once
// The work area and the whole size of the monitor a new window opens on.
// Main thread.

#include <optional>

#include <gtk/gtk.h>

#include "window/logic/screen_fit.hpp"

namespace mv::window {

// The primary monitor's work area in logical pixels (the first monitor's
// when none is primary); none without a monitor.
std::optional<WorkArea> opening_work_area(GdkDisplay* display);

// The same monitor's whole size, panels included, in logical pixels.
std::optional<WorkArea> opening_screen(GdkDisplay* display);

}  // namespace mv::window
