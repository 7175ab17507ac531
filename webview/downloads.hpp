#pragma once
// A page's downloads (a link with a download attribute, a Blob saved by the
// game) go to the player's download folder under a name that overwrites
// nothing, and a desktop notification names the file when it is complete.
// Each activation of the player's lets one download through; the game's
// first download without one needs nothing either, its further ones wait
// for the player's answer to "The game wants to download several files",
// remembered with the other answers; a frame of another origin downloads
// only with an activation inside it. Main thread.

#include <webkit2/webkit2.h>

namespace mv::webview {

// Connects the context's "download-started" once per context.
void save_downloads_in_download_folder(WebKitWebContext* context);

}  // namespace mv::webview
