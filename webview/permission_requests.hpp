#pragma once
// Pages' permission requests. From the game (its top frame, and the frames
// it delegated the feature to), a request for the microphone or camera, or
// to read the clipboard, is put to the player in a dialog on the window
// (unless answered before: the answers are remembered per origin and kind in
// a file of the data directory); asking for notifications is granted when
// the desktop shows them. Every other request, and every request from
// another origin, is refused without asking; pointer lock keeps the
// engine's answer. Main thread.

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "webview/logic/permission_store.hpp"
#include "webview/signal_connection.hpp"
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

struct PermissionQuestions;
class DoorGuard;

// The view's permission requests, answered for as long as this lives.
class PermissionRequests {
 public:
  PermissionRequests(WebKitWebView* view, DoorGuard& doors, PermissionSetup setup);
  PermissionRequests(const PermissionRequests&) = delete;
  PermissionRequests& operator=(const PermissionRequests&) = delete;
  ~PermissionRequests();

  // See `ask_for_game`.
  void ask_for_game(WebKitWebView* view, PermissionKind kind, std::function<void(bool)> done);

 private:
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) noexcept;
  bool handle(WebKitWebView* view, WebKitPermissionRequest* request);
  bool read_clipboard(WebKitPermissionRequest* request);

  DoorGuard& doors_;
  // Shared with the questions on the screen, whose answers may come after
  // the view has gone.
  std::shared_ptr<PermissionQuestions> questions_;
  SignalConnection request_;
};

// Puts a question of the client's own about the game to the player ("The
// game wants to download several files"), remembered as the page requests
// are; `done` runs once, with false when the view is not showing the game or
// has no record, or the player closed the game instead of answering.
void ask_for_game(WebKitWebView* view, PermissionKind kind, std::function<void(bool)> done);

}  // namespace mv::webview
