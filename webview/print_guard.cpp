#include "webview/print_guard.hpp"

#include <initializer_list>

#include <webkit2/webkit2.h>

namespace mv::webview {
namespace {

constexpr const char* kGuardKey = "mv-print-guard";

struct PrintGuard {
  // When the player last pressed a button or key or touched the view; 0 once
  // a dialog has used that gesture.
  gint64 last_gesture = 0;
  bool dialog_open = false;

  bool take_gesture() {
    const bool fresh = last_gesture && g_get_monotonic_time() - last_gesture <= kPrintGestureUs;
    last_gesture = 0;
    return fresh;
  }
};

PrintGuard* guard_of(WebKitWebView* view) {
  return static_cast<PrintGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey));
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
    static_cast<PrintGuard*>(data)->last_gesture = g_get_monotonic_time();
  return FALSE;  // the input goes on to the page
}

// Runs the dialog over the view's window; returns once it has closed.
void run_dialog(WebKitWebView* view, WebKitPrintOperation* operation, PrintGuard& guard) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // The view holds the guard; both stay while the dialog's loop runs, even
  // if the window closes meanwhile.
  g_object_ref(view);
  g_object_ref(operation);
  guard.dialog_open = true;
  webkit_print_operation_run_dialog(operation, parent);
  guard.dialog_open = false;
  g_object_unref(operation);
  g_object_unref(view);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) noexcept {
  auto* guard = static_cast<PrintGuard*>(data);
  if (!guard->dialog_open && guard->take_gesture()) run_dialog(view, operation, *guard);
  // Handled either way: the engine's own handler would open the dialog.
  return TRUE;
}

}  // namespace

void guard_printing(WebKitWebView* view) {
  auto* guard = new PrintGuard();
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard, [](gpointer p) { delete static_cast<PrintGuard*>(p); });
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), guard);
  g_signal_connect(view, "print", G_CALLBACK(on_print), guard);
}

void open_print_dialog(WebKitWebView* view) {
  PrintGuard* guard = guard_of(view);
  if (!guard || guard->dialog_open) return;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  run_dialog(view, operation, *guard);
  g_object_unref(operation);
}

}  // namespace mv::webview
