#pragma once
// Monitors as pages see them: physical pixels. Main thread.

#include <optional>

#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

namespace mv::commands {

// {name, position {x, y}, size {width, height}, workArea {position, size},
// scaleFactor}; null for no monitor.
nlohmann::json monitor_json(GdkMonitor* monitor);
nlohmann::json all_monitors_json();
nlohmann::json primary_monitor_json();
// The monitor whose physical rectangle contains the physical point.
nlohmann::json monitor_at_json(double x, double y);

}  // namespace mv::commands
