#pragma once
// The notifications the engine shows by itself: a service worker's
// `showNotification()` never reaches a view's "show-notification"; the
// engine sends it to the desktop's notification service on the process's
// shared session-bus connection, with its own look, no bound, and a
// capability question it gives up on after 20 ms (and with it every such
// notification, for the process's life). The client takes these calls over
// on that connection as they leave: a notification within the desktop bound
// goes on in the client's look, one past it is answered by the client itself
// and counted as refused, and the capability question is answered by the
// client at once. A click on one of them brings the game's window to the
// front; the engine still learns of it, so the worker's "notificationclick"
// fires.

#include <functional>

#include <gio/gio.h>

namespace mv::webview {

// Takes over the engine's notifications from now on, once per process.
// `client_bus` is the client's own connection to the session bus (not the
// shared one), on which the service is asked whether it reads markup.
// Main thread.
void take_over_engine_notifications(GDBusConnection* client_bus);

// The engine's notifications refused since the last call, for the game
// window's refusal line. Main thread.
unsigned take_engine_refusals();

// While it lives, the window a click on one of the engine's notifications
// brings to the front (`present`, called on the main thread): the game's.
// The one made last that still lives is asked. Main thread.
class EngineNotificationWindow {
 public:
  explicit EngineNotificationWindow(std::function<void()> present);
  ~EngineNotificationWindow();
  EngineNotificationWindow(const EngineNotificationWindow&) = delete;
  EngineNotificationWindow& operator=(const EngineNotificationWindow&) = delete;

 private:
  std::function<void()> present_;
};

}  // namespace mv::webview
