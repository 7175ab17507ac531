/*
 * Toggles a window's fullscreen state from its key events. The press handler switches and sets a
 * mark on the widget, the release handler removes the mark, and repeated presses in between are
 * swallowed.
 */
#include "window/fullscreen_key.hpp"

namespace mv::window {
namespace {

constexpr const char* kHeldKey = "mv-fullscreen-key-held";
// Caps Lock and Num Lock are not in the mask, so F11 still works while they are on.
constexpr unsigned kModifiers =
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

bool is_toggle_key(const GdkEventKey* event) { return event->keyval == GDK_KEY_F11 && !(event->state & kModifiers); }

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) noexcept {
  if (!is_toggle_key(event)) return FALSE;
  // A held key repeats its presses: one toggle per press and release.
  if (g_object_get_data(G_OBJECT(widget), kHeldKey)) return TRUE;
  g_object_set_data(G_OBJECT(widget), kHeldKey, GINT_TO_POINTER(1));
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // The window's actual state decides, not a remembered one, so changes made elsewhere count.
  // Without a GDK window yet, it goes fullscreen.
  if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(GTK_WINDOW(widget));
  else
    gtk_window_fullscreen(GTK_WINDOW(widget));
  return TRUE;
}

gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer) noexcept {
  // Modifiers are not checked here: Control pressed while F11 is down must not leave the mark set.
  if (event->keyval != GDK_KEY_F11 || !g_object_get_data(G_OBJECT(widget), kHeldKey)) return FALSE;
  g_object_set_data(G_OBJECT(widget), kHeldKey, nullptr);
  return TRUE;
}

}  // namespace

void install_fullscreen_key(GtkWindow* window) {
  // Connected before the window's own handlers: the key never reaches the page.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), nullptr);
}

}  // namespace mv::window
