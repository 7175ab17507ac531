#pragma once
// How often a page may open a door to the desktop, kept per web view: a new
// window once per click, key press or touch of the player's; downloads
// counted per page load; notifications within a budget; and whether the web
// process's frame guard is there for the view's pages. What is refused is
// written as one line per page load. Main thread.

#include <webkit2/webkit2.h>

#include "webview/logic/refusal_tally.hpp"

namespace mv::webview {

// Connects the view's input, load and web process messages. Once per view.
void attach_door_guard(WebKitWebView* view);

// Whether the view's frames are guarded by the web process module (it said
// so for the view's pages); requests the guard decides on are refused
// until then.
bool frames_guarded(WebKitWebView* view);

// What a gesture of the player's opens, once each.
enum class Door { NewWindow, PrintDialog };

// Whether a new window may open now: the request comes with the player's
// gesture, and that gesture has opened no window yet. Uses the gesture.
bool take_activation(WebKitWebView* view, bool user_gesture);

// Whether the player pressed, typed or touched in the view within the last
// `max_age_us` microseconds, with a gesture that has opened no `door` yet.
// Uses the gesture for that door.
bool take_recent_activation(WebKitWebView* view, Door door, gint64 max_age_us);

// Counts a download of the current page load and gives how many there were
// so far, this one included.
unsigned count_download(WebKitWebView* view);

// Whether one more of the page's notifications may reach the desktop now.
bool take_notification(WebKitWebView* view);

void count_refused(WebKitWebView* view, Refused what, unsigned times = 1);

}  // namespace mv::webview
