#pragma once
// Pages' permission requests. From the game's origin, a request for the
// microphone or camera, or to read the clipboard, is put to the player in a
// dialog on the window (unless answered before: the answers are remembered
// per origin and kind in a file of the data directory). Every other request,
// and every request from another origin, is refused without asking; pointer
// lock keeps the engine's answer. Main thread.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "webview/window_hooks.hpp"

namespace mv::webview {

struct PermissionSetup {
  // The window the view is in, for the dialog.
  std::string label;
  std::shared_ptr<const WindowHooks> hooks;
  // The file of remembered answers; empty keeps them in memory only.
  std::string answers_file;
};

// The file of remembered answers in a data directory: "permissions".
std::string answers_file_in(const std::string& data_directory);

void connect_permission_requests(WebKitWebView* view, PermissionSetup setup);

}  // namespace mv::webview
