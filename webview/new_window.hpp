#pragma once
// A page's request for a new window (a link or form with a new-window target,
// window.open) opens its address in the player's default browser through the
// desktop instead of in a second window of the client. Main thread.

#include <webkit2/webkit2.h>

namespace mv::webview {

struct WebviewRecord;

// Connects the view's "create" signal. The engine's pop-up rule refuses a
// script's window.open without a user gesture before the signal is raised;
// past it, each gesture of the player's opens one address at most (the view's
// door guard counts them). The connection belongs to the record.
void connect_new_window_requests(WebviewRecord& record);

// Hands `uri` to the player's browser (or mail program) when it is an
// address one opens; otherwise writes the one line that says why not.
void hand_to_browser(WebKitWebView* view, const char* uri);

}  // namespace mv::webview
