#pragma once
// The print dialog, which a page opens with window.print(). The dialog is
// modal and blocks the page's script until it closes, so a page calling
// print() in a loop could keep the player from the game and from closing it.
// A page may therefore open it only from the player's gesture (a click, a
// key or a touch on the view shortly before), each gesture for one dialog,
// and only one at a time; any other print() does nothing. Main thread.

#include <memory>

#include "webview/door_guard.hpp"
#include "webview/signal_connection.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace mv::webview {

// How long after the player's input on the view a page may still open the
// print dialog, as browsers limit their "transient activation".
inline constexpr long long kPrintGestureUs = 5'000'000;

class PrintGuard {
 public:
  // Answers the print requests of `view`'s pages: one dialog per gesture of
  // the player's, which `doors` keeps.
  PrintGuard(WebKitWebView* view, DoorGuard& doors);
  PrintGuard(const PrintGuard&) = delete;
  PrintGuard& operator=(const PrintGuard&) = delete;

  // Opens the print dialog for the page in the view, as the client's own
  // page asks through a command, unless one is already open: over the
  // window of the view, until it closes.
  void open_dialog(WebKitWebView* view);

 private:
  void run_dialog(WebKitWebView* view, WebKitPrintOperation* operation);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) noexcept;

  DoorGuard& doors_;
  // Shared with a running dialog, whose loop may outlast the guard (the
  // window closing while it is open).
  std::shared_ptr<bool> dialog_open_ = std::make_shared<bool>(false);
  SignalConnection print_;
};

}  // namespace mv::webview
