#pragma once
// navigator.storage for the game's pages (estimate(), persist(), persisted()):
// the engine has the Storage API as a stable runtime feature that is off by
// default. Main thread.

#include <webkit2/webkit2.h>

namespace mv::webview {

// Turns on the Storage API and its estimate() in `settings`.
void enable_storage_api(WebKitSettings* settings);

// persist() and persisted() answer true in the game's frames: the web
// process's frame guard sees to it (web_process/frame_guard.cpp). The engine
// grants persistence only to domains its tracking-prevention store exempts
// (app-bound, managed, home-screen apps), none of which an embedder of this
// engine can name; the client keeps the game's data in its own data
// directory and never clears it, which is the promise persist() makes.

}  // namespace mv::webview
