#include "webview/door_guard.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/stderr_line.hpp"
#include "webview/logic/rate_limit.hpp"
#include "webview/web_process/frame_guard_protocol.hpp"

namespace mv::webview {
namespace {

constexpr const char* kGuardKey = "mv-door-guard";
// The client's own bound on what reaches the desktop, above the budget the
// web process keeps per page: it holds for notifications shown from places
// the frame guard does not reach (a worker's).
constexpr int kDesktopNotificationBurst = 6;
constexpr std::int64_t kDesktopNotificationIntervalUs = 1'000'000;

struct DoorGuard {
  bool guarded = false;
  // Counts the player's presses and touches, with the time of the last;
  // `used` holds, per door, the one that last opened it.
  std::uint64_t activation = 0;
  gint64 activated_at = 0;
  std::array<std::uint64_t, 2> used{};

  bool take(Door door) {
    auto& last = used[std::size_t(door)];
    if (activation == last) return false;
    last = activation;
    return true;
  }
  unsigned downloads = 0;
  std::string address;  // of the page load the tally counts for
  RefusalTally tally;
  RateLimit notifications{kDesktopNotificationBurst, kDesktopNotificationIntervalUs};

  void flush() {
    if (auto line = tally.take_line(address)) write_stderr_line(*line);
  }

  ~DoorGuard() { flush(); }
};

DoorGuard* guard_of(WebKitWebView* view) {
  return view ? static_cast<DoorGuard*>(g_object_get_data(G_OBJECT(view), kGuardKey)) : nullptr;
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) {
    auto* guard = static_cast<DoorGuard*>(data);
    ++guard->activation;
    guard->activated_at = g_get_monotonic_time();
  }
  return FALSE;  // the input goes on to the page
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* guard = static_cast<DoorGuard*>(data);
  try {
    guard->flush();
    const char* uri = webkit_web_view_get_uri(view);
    guard->address = uri ? uri : "";
    guard->downloads = 0;
  } catch (...) {
    std::fprintf(stderr, "refusals of the last page not counted\n");
  }
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) noexcept {
  auto* guard = static_cast<DoorGuard*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, frame_guard::kReadyMessage) == 0) {
    guard->guarded = true;
    return TRUE;
  }
  if (g_strcmp0(name, frame_guard::kRefusedMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    guint32 notifications = 0;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")))
      g_variant_get(parameters, "(u)", &notifications);
    guard->tally.count(Refused::Notification, notifications);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void attach_door_guard(WebKitWebView* view) {
  auto* guard = new DoorGuard();
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard, [](gpointer p) { delete static_cast<DoorGuard*>(p); });
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), guard);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), guard);
}

bool frames_guarded(WebKitWebView* view) {
  DoorGuard* guard = guard_of(view);
  return guard && guard->guarded;
}

bool take_activation(WebKitWebView* view, bool user_gesture) {
  DoorGuard* guard = guard_of(view);
  return guard && user_gesture && guard->take(Door::NewWindow);
}

bool take_recent_activation(WebKitWebView* view, Door door, gint64 max_age_us) {
  DoorGuard* guard = guard_of(view);
  if (!guard || !guard->activated_at || g_get_monotonic_time() - guard->activated_at > max_age_us) return false;
  return guard->take(door);
}

unsigned count_download(WebKitWebView* view) {
  DoorGuard* guard = guard_of(view);
  return guard ? ++guard->downloads : 1;
}

bool take_notification(WebKitWebView* view) {
  DoorGuard* guard = guard_of(view);
  return !guard || guard->notifications.take(g_get_monotonic_time());
}

void count_refused(WebKitWebView* view, Refused what, unsigned times) {
  if (DoorGuard* guard = guard_of(view)) guard->tally.count(what, times);
}

}  // namespace mv::webview
