#include "window/window_presenter.hpp"

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace mv::window {
namespace {

// The time of the request that asks to present: the X server's current time,
// so that the window manager treats it as fresh user activity. Elsewhere the
// windowing system decides with the token.
guint32 request_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

void present_window(WindowRegistry& registry, const std::string& label, const std::string& activation_token) {
  WindowRecord* record = registry.find(label);
  if (!record) return;
  if (!activation_token.empty()) gtk_window_set_startup_id(record->window, activation_token.c_str());
  gtk_window_present_with_time(record->window, request_time(GTK_WIDGET(record->window)));
}

}  // namespace mv::window
