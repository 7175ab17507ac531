#include "webview/door_guard.hpp"

#include "core/stderr_line.hpp"
#include "webview/engine_notifications.hpp"
#include "webview/logic/desktop_budget.hpp"
#include "webview/web_process/frame_guard_protocol.hpp"

namespace mv::webview {

DoorGuard::DoorGuard(WebKitWebView* view) {
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    connections_.emplace_back(view, signal, G_CALLBACK(on_input), this);
  connections_.emplace_back(view, "user-message-received", G_CALLBACK(on_message), this);
}

void DoorGuard::page_committed(const char* address) {
  flush();
  address_ = address ? address : "";
  downloads_ = 0;
}

void DoorGuard::flush() {
  at_c_boundary("door_guard flush", [&] {
    if (engine_refusals_) tally_.count(Refused::Notification, take_engine_refusals());
    if (auto line = tally_.take_line(address_)) write_stderr_line(*line);
  });
}

// The client's own bound on what reaches the desktop, above the budget the
// web process keeps per page: it holds for notifications shown from places
// the frame guard does not reach (a worker's), and the engine's own take
// from it too.
bool DoorGuard::take_notification() { return desktop_notification_budget().take(g_get_monotonic_time()); }

bool DoorGuard::take(Door door) {
  auto& last = used_[std::size_t(door)];
  if (activation_ == last) return false;
  last = activation_;
  return true;
}

bool DoorGuard::take_activation(bool user_gesture) { return user_gesture && take(Door::NewWindow); }

bool DoorGuard::take_recent_activation(Door door, gint64 max_age_us) {
  if (!activated_at_ || g_get_monotonic_time() - activated_at_ > max_age_us) return false;
  return take(door);
}

gboolean DoorGuard::on_input(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) {
    auto* guard = static_cast<DoorGuard*>(self);
    ++guard->activation_;
    guard->activated_at_ = g_get_monotonic_time();
  }
  return FALSE;  // the input goes on to the page
}

gboolean DoorGuard::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept {
  auto* guard = static_cast<DoorGuard*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, frame_guard::kReadyMessage) == 0) {
    guard->guarded_ = true;
    return TRUE;
  }
  if (g_strcmp0(name, frame_guard::kRefusedMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    guint32 notifications = 0;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
      g_variant_get(parameters, "(u)", &notifications);
    guard->tally_.count(Refused::Notification, notifications);
    return TRUE;
  }
  return FALSE;
}

}  // namespace mv::webview
