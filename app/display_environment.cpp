#include "app/display_environment.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace mv {

void export_display_environment() {
  // Without --display GTK opened what the environment names already.
  const char* requested = gdk_get_display_arg_name();
  GdkDisplay* display = gdk_display_get_default();
  if (!requested || !display) return;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // The X display as opened, e.g. ":3.0" for "--display :3".
    g_setenv("DISPLAY", gdk_display_get_name(display), TRUE);
    g_unsetenv("WAYLAND_DISPLAY");
    return;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  // GDK reports a Wayland display by the environment's name, not by the
  // socket it connected to, so the option's value is the one to pass on.
  if (GDK_IS_WAYLAND_DISPLAY(display)) g_setenv("WAYLAND_DISPLAY", requested, TRUE);
#endif
}

}  // namespace mv
