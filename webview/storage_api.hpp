#pragma once
// navigator.storage for the game's pages (estimate(), persist(), persisted()):
// the engine has the Storage API as a stable runtime feature that is off by
// default. Main thread.

#include <webkit2/webkit2.h>

namespace mv::webview {

// Turns on the Storage API and its estimate() in `settings`.
void enable_storage_api(WebKitSettings* settings);

// Makes persist() and persisted() answer true on the game's pages. The
// engine grants persistence only to domains its tracking-prevention store
// exempts (app-bound, managed, home-screen apps), none of which an embedder
// of this engine can name; the client keeps the game's data in its own data
// directory and never clears it, which is the promise persist() makes. A
// script at document start, in the game's origin only.
void grant_game_persistence(WebKitUserContentManager* manager);

}  // namespace mv::webview
