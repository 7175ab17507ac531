#pragma once
// The script the web process runs in every new window object of a page,
// before any script of the page: it evaluates to a function that takes what
// the frame may use (clipboard, notifications, persistence) and the
// notification budget, and fits the frame's interfaces to them.

namespace mv::webview {

extern const char* const kFrameGuardScript;

}  // namespace mv::webview
