#pragma once
// The print dialog, which a page opens with window.print(). The dialog is
// modal and blocks the page's script until it closes, so a page calling
// print() in a loop could keep the player from the game and from closing it.
// A page may therefore open it only from the player's gesture (a click, a
// key or a touch on the view shortly before), each gesture for one dialog,
// and only one at a time; any other print() does nothing. Main thread.

typedef struct _WebKitWebView WebKitWebView;

namespace mv::webview {

// How long after the player's input on the view a page may still open the
// print dialog, as browsers limit their "transient activation".
inline constexpr long long kPrintGestureUs = 5'000'000;

// Answers the print requests of `view`'s pages: one dialog per gesture of the
// player's, which the view's door guard (attach_door_guard) keeps.
void guard_printing(WebKitWebView* view);

// Opens the print dialog for the page in `view`, as the client's own page
// asks through a command, unless one is already open: over the window of the
// view, until it closes. Without `guard_printing` on the view it does nothing.
void open_print_dialog(WebKitWebView* view);

}  // namespace mv::webview
