/*
 * Turns messages from the web process and requests from the client into decisions about what a
 * page may open on the desktop. Decisions resting on the player's input go to the activations held
 * by the shared PlayerInput, so a gesture spent here is spent for its other users too. Refusals
 * gather in a tally that is written out and tied to an address when the next page commits or the
 * guard goes.
 */
#include "webview/door_guard.hpp"

#include "core/stderr_line.hpp"
#include "core/web_origin.hpp"
#include "webview/engine_notifications.hpp"
#include "webview/logic/desktop_budget.hpp"
#include "webview/web_process/frame_guard_protocol.hpp"

namespace mv::webview {

DoorGuard::DoorGuard(WebKitWebView* view, PlayerInput& input) : input_(input) {
  connections_.emplace_back(view, "user-message-received", G_CALLBACK(on_message), this);
}

void DoorGuard::page_committed(const char* address) {
  // Must run before the address changes, since the line is written for the page whose refusals
  // were counted.
  flush();
  address_ = address ? address : "";
  clipboard_asker_.reset();
}

void DoorGuard::flush() {
  // The destructor comes through here too, and an exception leaving a destructor would end the
  // process.
  at_c_boundary("door_guard flush", [&] {
    // Reading the engine's count resets it to zero, so only a guard told to count it may ask.
    if (engine_refusals_) tally_.count(Refused::Notification, take_engine_refusals());
    if (auto line = tally_.take_line(address_)) write_stderr_line(*line);
  });
}

// The client's own bound on what reaches the desktop, above the budget the
// web process keeps per page: it holds for notifications shown from places
// the frame guard does not reach (a worker's), and the engine's own take
// from it too.
bool DoorGuard::take_notification() { return desktop_notification_budget().take(g_get_monotonic_time()); }

bool DoorGuard::take_activation(bool user_gesture) {
  // Without a gesture the check stops at the left side and no activation is used up.
  return user_gesture && input_.activations().take(Door::NewWindow);
}

bool DoorGuard::take_recent_activation(Door door, gint64 max_age_us) {
  return input_.activations().take_recent(door, g_get_monotonic_time(), max_age_us);
}

DownloadVerdict DoorGuard::decide_download(const std::optional<std::string>& initiator) {
  return input_.activations().decide_download(initiator, game_origin(), g_get_monotonic_time());
}

bool DoorGuard::take_hand_over(const std::optional<std::string>& origin) {
  return input_.activations().take_for_origin(origin, game_origin(), g_get_monotonic_time());
}

gboolean DoorGuard::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept {
  auto* guard = static_cast<DoorGuard*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, frame_guard::kReadyMessage) == 0) {
    guard->guarded_ = true;
    return TRUE;
  }
  const bool activation = g_strcmp0(name, frame_guard::kActivationMessage) == 0;
  if (activation || g_strcmp0(name, frame_guard::kClipboardAskerMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
      const char* origin = nullptr;
      // The string is borrowed from the message's parameters, not copied, so it must not be freed
      // here.
      g_variant_get(parameters, "(&s)", &origin);
      at_c_boundary("door_guard frame message", [&] {
        if (activation)
          guard->input_.activations().landed_in(origin);
        else
          guard->clipboard_asker_ = origin;
      });
    }
    // A message with a known name but other parameter types is still claimed, and changes nothing.
    return TRUE;
  }
  if (g_strcmp0(name, frame_guard::kRefusedMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Stays zero when the parameters have another type, so nothing is added to the tally.
    guint32 notifications = 0;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
      g_variant_get(parameters, "(u)", &notifications);
    guard->tally_.count(Refused::Notification, notifications);
    return TRUE;
  }
  return FALSE;
}

}  // namespace mv::webview
