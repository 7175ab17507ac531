#pragma once
// Desktop notifications: the game's origin may show them from the start, and
// they reach the desktop's notification service (org.freedesktop.Notifications
// on the session bus, or the portal's notification interface inside a
// sandbox that offers only that). Main thread.

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "webview/engine_notifications.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

// Grants notifications to the game's origin in every web process the context
// starts, when a notification service is there at that moment; without one
// the origin is refused, so that a page's notification fails with its
// "error" event instead of vanishing. Idempotent per context.
void grant_game_notifications(WebKitWebContext* context);

class DoorGuard;

// Shows the view's notifications on the desktop, within the bound `doors`
// keeps. A click brings the view's window to the front (`present`) and
// reaches the page as "click"; the service closing one reaches it as
// "close". The game's window (`game_window`) is also the one the engine's
// own notifications (the game's service worker's) bring to the front, and
// its refusal line counts those that were refused.
class PageNotifications {
 public:
  PageNotifications(WebKitWebView* view, DoorGuard& doors, std::function<void()> present, bool game_window = false);
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

 private:
  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) noexcept;

  DoorGuard& doors_;
  std::function<void()> present_;
  SignalConnection show_;
  std::optional<EngineNotificationWindow> engine_window_;
};

// Shows a notification of the client itself (a finished download). Nothing
// happens without a service.
void notify_player(const std::string& title, const std::string& body);

// Whether the game's origin was granted notifications (a service was there
// when its web process started): the answer its request for permission gets.
bool desktop_notifications_granted();

}  // namespace mv::webview
