/*
 * Reads the size of the monitor a new window opens on, as work area or whole screen. Both go
 * through one helper that takes the GDK getter as a parameter, so they choose the monitor alike.
 */
#include "window/work_area.hpp"

namespace mv::window {
namespace {

GdkMonitor* opening_monitor(GdkDisplay* display) {
  // Without a display or monitor the result is null, which opening_size turns into nullopt.
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// The size of the rectangle `get` gives of the opening monitor.
std::optional<WorkArea> opening_size(GdkDisplay* display, void (*get)(GdkMonitor*, GdkRectangle*)) {
  GdkMonitor* monitor = opening_monitor(display);
  if (!monitor) return std::nullopt;
  GdkRectangle rectangle;
  get(monitor, &rectangle);
  // The rectangle's position is dropped.
  return WorkArea{rectangle.width, rectangle.height};
}

}  // namespace

std::optional<WorkArea> opening_work_area(GdkDisplay* display) {
  return opening_size(display, gdk_monitor_get_workarea);
}

std::optional<WorkArea> opening_screen(GdkDisplay* display) { return opening_size(display, gdk_monitor_get_geometry); }

}  // namespace mv::window
