/*
 * Describes monitors as JSON for the page, in physical pixels. GDK reports geometry in application
 * pixels, so values are scaled by each monitor's own factor. Without a display the list is empty
 * and the single lookups give null.
 */
#include "commands/monitors.hpp"

#include "window/logic/pixels.hpp"

namespace mv::commands {
namespace {

using nlohmann::json;

json rect_json(const GdkRectangle& r, int scale) {
  return {
      {"position", {{"x", window::physical_position(r.x, scale)}, {"y", window::physical_position(r.y, scale)}}},
      {"size", {{"width", window::physical_size(r.width, scale)}, {"height", window::physical_size(r.height, scale)}}}};
}

}  // namespace

json monitor_json(GdkMonitor* monitor) {
  // Covers a display that has no primary monitor: GDK returns null and the page gets JSON null.
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  json out = rect_json(geometry, scale);
  const char* model = gdk_monitor_get_model(monitor);
  // The model can be null, and a JSON string cannot be built from a null pointer.
  out["name"] = model ? json(model) : json(nullptr);
  out["workArea"] = rect_json(workarea, scale);
  out["scaleFactor"] = scale;
  return out;
}

json all_monitors_json() {
  json out = json::array();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return out;
}

json primary_monitor_json() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? monitor_json(gdk_display_get_primary_monitor(display)) : json(nullptr);
}

json monitor_at_json(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    // The point is physical, so the monitor is scaled up to match. With x 1920, width 1920 and
    // scale 2 it covers 3840 up to, but not including, 7680. If scaled areas overlap, the lowest
    // index wins.
    double left = double(r.x) * scale, top = double(r.y) * scale;
    if (x >= left && x < left + double(r.width) * scale && y >= top && y < top + double(r.height) * scale)
      return monitor_json(monitor);
  }
  return nullptr;
}

}  // namespace mv::commands
