#pragma once
// A page's request for a new window (a link or form with a new-window target,
// window.open) opens its address in the player's default browser through the
// desktop instead of in a second window of the client. Main thread.

#include <webkit2/webkit2.h>

namespace mv::webview {

// Connects the view's "create" signal. The engine's pop-up rule still
// decides whether a request reaches it: without a user gesture, a script's
// window.open is refused before the signal is raised.
void connect_new_window_requests(WebKitWebView* view);

}  // namespace mv::webview
