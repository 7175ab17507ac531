#include "window/work_area.hpp"

namespace mv::window {

std::optional<WorkArea> opening_work_area(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return WorkArea{area.width, area.height};
}

}  // namespace mv::window
