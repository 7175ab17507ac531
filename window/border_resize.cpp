/*
 * Turns a press or touch near the edge of a view into a resize drag run by the window manager.
 * Both handlers pass their event to start_resize, which checks the window's state anew each time
 * and returns TRUE only when a drag began, so other input goes on to the view.
 */
#include "window/border_resize.hpp"

#include "window/logic/resize_edge.hpp"

namespace mv::window {
namespace {

bool border_resize_applies(GtkWindow* w) {
  return !gtk_window_get_decorated(w) && gtk_window_get_resizable(w) && !gtk_window_is_maximized(w);
}

gboolean start_resize(GtkWindow* window, GtkWidget* widget, double x, double y, double rx, double ry, guint32 time) {
  if (!border_resize_applies(window)) return FALSE;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  double border = kResizeBorder * gtk_widget_get_scale_factor(widget);
  // The event's x and y are relative to the view, so the rectangle starts at 0,0 whatever the
  // view's place in the window.
  auto edge = resize_edge(Rect{0, 0, double(a.width), double(a.height)}, x, y, border);
  if (!edge) return FALSE;
  // The cast needs resize_edge's values to match GdkWindowEdge. The drag takes root coordinates.
  gtk_window_begin_resize_drag(window, static_cast<GdkWindowEdge>(*edge), 1, int(rx), int(ry), time);
  return TRUE;
}

gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer data) noexcept {
  if (event->button != 1) return FALSE;
  return start_resize(GTK_WINDOW(data), widget, event->x, event->y, event->x_root, event->y_root, event->time);
}

gboolean on_border_touch(GtkWidget* widget, GdkEventTouch* event, gpointer data) noexcept {
  if (event->type != GDK_TOUCH_BEGIN) return FALSE;
  return start_resize(GTK_WINDOW(data), widget, event->x, event->y, event->x_root, event->y_root, event->time);
}

}  // namespace

void connect_border_resize(GtkWindow* window, GtkWidget* view) {
  gtk_widget_add_events(view, GDK_BUTTON1_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_TOUCH_MASK);
  // The view lives inside the window, so the window outlives these handlers.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_border_press), window);
  g_signal_connect(view, "touch-event", G_CALLBACK(on_border_touch), window);
}

}  // namespace mv::window
