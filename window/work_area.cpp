#include "window/work_area.hpp"

namespace mv::window {
namespace {

GdkMonitor* opening_monitor(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

std::optional<WorkArea> opening_work_area(GdkDisplay* display) {
  GdkMonitor* monitor = opening_monitor(display);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return WorkArea{area.width, area.height};
}

std::optional<WorkArea> opening_screen(GdkDisplay* display) {
  GdkMonitor* monitor = opening_monitor(display);
  if (!monitor) return std::nullopt;
  GdkRectangle whole;
  gdk_monitor_get_geometry(monitor, &whole);
  return WorkArea{whole.width, whole.height};
}

}  // namespace mv::window
