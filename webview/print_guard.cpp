#include "webview/print_guard.hpp"

#include <webkit2/webkit2.h>

namespace mv::webview {

PrintGuard::PrintGuard(WebKitWebView* view, DoorGuard& doors)
    : doors_(doors), print_(view, "print", G_CALLBACK(on_print), this) {}

// Runs the dialog over the view's window; returns once it has closed.
void PrintGuard::run_dialog(WebKitWebView* view, WebKitPrintOperation* operation) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // The view and the operation stay while the dialog's loop runs, even if
  // the window closes meanwhile, and so does the mark that a dialog is open.
  std::shared_ptr<bool> open = dialog_open_;
  g_object_ref(view);
  g_object_ref(operation);
  *open = true;
  webkit_print_operation_run_dialog(operation, parent);
  *open = false;
  g_object_unref(operation);
  g_object_unref(view);
}

gboolean PrintGuard::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) noexcept {
  auto* guard = static_cast<PrintGuard*>(self);
  // The player's gesture, which the view's door guard keeps, opens one dialog.
  if (!*guard->dialog_open_ && guard->doors_.take_recent_activation(Door::PrintDialog, kPrintGestureUs))
    guard->run_dialog(view, operation);
  // Handled either way: the engine's own handler would open the dialog.
  return TRUE;
}

void PrintGuard::open_dialog(WebKitWebView* view) {
  if (*dialog_open_) return;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  run_dialog(view, operation);
  g_object_unref(operation);
}

}  // namespace mv::webview
