#include "webview/print_guard.hpp"

#include <webkit2/webkit2.h>

#include "webview/door_guard.hpp"

namespace mv::webview {
namespace {

constexpr const char* kGuardKey = "mv-print-guard";

struct PrintGuard {
  bool dialog_open = false;
};

PrintGuard* guard_of(WebKitWebView* view) {
  return static_cast<PrintGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey));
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
  // The player's gesture, which the view's door guard keeps, opens one dialog.
  if (!guard->dialog_open && take_recent_activation(view, Door::PrintDialog, kPrintGestureUs))
    run_dialog(view, operation, *guard);
  // Handled either way: the engine's own handler would open the dialog.
  return TRUE;
}

}  // namespace

void guard_printing(WebKitWebView* view) {
  auto* guard = new PrintGuard();
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard, [](gpointer p) { delete static_cast<PrintGuard*>(p); });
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
