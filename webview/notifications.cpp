#include "webview/notifications.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "core/stderr_line.hpp"
#include "core/web_origin.hpp"
#include "webview/door_guard.hpp"
#include "webview/engine_notifications.hpp"
#include "webview/gobject_ptr.hpp"
#include "webview/logic/engine_notification_rules.hpp"

namespace mv::webview {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// The name of the packaged desktop entry and of the icon it installs.
constexpr const char* kDesktopEntry = kNotificationDesktopEntry;
constexpr const char* kAppName = kNotificationAppName;
// The action a click on the notification's body invokes.
constexpr const char* kDefaultAction = kNotificationDefaultAction;
constexpr const char* kPortalIdPrefix = "mournvale-";
constexpr int kProbeTimeoutMs = 2000;
constexpr const char* kGrantedKey = "mv-notifications-granted";
constexpr const char* kFailure = "notification not shown: ";

enum class Service { None, Freedesktop, Portal };

bool sandboxed() { return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP") != nullptr; }

// Whether `name` has an owner on the bus or can be started by it.
bool reachable(GDBusConnection* bus, const char* name) {
  g_autoptr(GVariant) owned =
      g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "NameHasOwner", g_variant_new("(s)", name),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  gboolean has_owner = FALSE;
  if (owned) g_variant_get(owned, "(b)", &has_owner);
  if (has_owner) return true;
  g_autoptr(GVariant) names =
      g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "ListActivatableNames", nullptr,
                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  if (!names) return false;
  g_autofree const char** list = nullptr;
  g_variant_get(names, "(^a&s)", &list);
  for (const char** n = list; n && *n; ++n)
    if (g_strcmp0(*n, name) == 0) return true;
  return false;
}

// Whether the service reads markup in the body, so that a page's "<" or "&"
// must be escaped to show as written.
bool body_markup(GDBusConnection* bus) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, kFreedesktopName, kFreedesktopPath, kFreedesktopInterface, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
  return capabilities_read_markup(reply).value_or(false);
}

// The process's one way to the notification service. The session bus is
// reached only when a web process starts or a notification is shown, on a
// connection of the client's own: the process's shared connection is the
// engine's, whose notification calls the client takes over
// (engine_notifications.hpp), and the client's own calls never pass there.
class Notifier {
 public:
  static Notifier& get() {
    static Notifier notifier;
    return notifier;
  }

  // Looks for a service now; the answer is kept for the notifications shown
  // until the next look.
  Service probe() {
    GDBusConnection* connection = bus();
    service_ = Service::None;
    if (!connection) return service_;
    // Whether the service reads markup is asked when a notification is
    // first sent, not here: this look runs as each web process starts.
    markup_.reset();
    if (reachable(connection, kFreedesktopName)) {
      service_ = Service::Freedesktop;
    } else if (sandboxed() && reachable(connection, kPortalName))
      service_ = Service::Portal;
    return service_;
  }

  // The client's own connection to the session bus, once probed.
  GDBusConnection* connection() const { return bus_; }

  // Whether pages were told they may notify: a service was there when the
  // last web process started.
  bool granted() {
    if (!probed_) probe();
    return service_ != Service::None;
  }

  void show(WebKitNotification* page, std::function<void()> on_click) {
    if (!probed_) probe();
    if (service_ == Service::None || !bus_) return fail(page, "no notification service on the session bus");
    const guint64 key = webkit_notification_get_id(page);
    if (!entries_.contains(key)) g_signal_connect(page, "closed", G_CALLBACK(on_page_closed), nullptr);
    // A notification with the tag of one still shown takes its place on the
    // desktop instead of adding another.
    const char* tag = webkit_notification_get_tag(page);
    Entry& entry = entries_[key];
    entry.page = GObjectPtr<WebKitNotification>::retain(page);
    entry.on_click = std::move(on_click);
    entry.tag = tag ? tag : "";
    std::string replaces;
    if (!entry.tag.empty()) {
      auto taken = take_tagged(entry.tag, key);
      // The one it replaces has no id yet: it is sent when the id comes.
      if (!taken) return;
      replaces = *taken;
    }
    send(key, webkit_notification_get_title(page), webkit_notification_get_body(page), replaces);
  }

  void message(const std::string& title, const std::string& body) {
    if (!probed_) probe();
    if (service_ == Service::None || !bus_) return;
    send(0, title.c_str(), body.c_str());
  }

 private:
  struct Entry {
    GObjectPtr<WebKitNotification> page;
    std::function<void()> on_click;
    std::string server_id;  // empty until the service answered
    bool closed = false;    // the page closed it before the service answered
    std::string tag;
    // The notification of the same tag that waits for this one's id to take
    // its place; 0 for none.
    guint64 replaced_by = 0;
  };

  // The desktop's id of the notification tagged `tag` that is still shown,
  // taken over by the notification `key`: its entry goes without withdrawing
  // it from the desktop. Empty when there is none; none when there is one
  // whose id the service has not given yet (then `key` waits for it). The
  // engine closes the old notification of a tag just before it shows the
  // new one, so a withdrawal of a tagged one waits for the next turn of the
  // main loop.
  std::optional<std::string> take_tagged(const std::string& tag, guint64 key) {
    if (auto it = withdrawing_.find(tag); it != withdrawing_.end()) {
      std::string id = std::move(it->second);
      withdrawing_.erase(it);
      return id;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key || it->second.tag != tag || it->second.replaced_by) continue;
      if (it->second.server_id.empty()) {
        it->second.replaced_by = key;
        return std::nullopt;
      }
      std::string id = it->second.server_id;
      entries_.erase(it);
      return id;
    }
    return std::string();
  }

  void withdraw_later(std::map<guint64, Entry>::iterator it) {
    const bool first = withdrawing_.empty();
    withdrawing_[it->second.tag] = it->second.server_id;
    entries_.erase(it);
    if (first) g_idle_add(on_withdraw_idle, this);
  }

  void withdraw_waiting() {
    for (auto& [tag, id] : withdrawing_) withdraw_id(id);
    withdrawing_.clear();
  }

  static gboolean on_withdraw_idle(gpointer self) noexcept {
    try {
      static_cast<Notifier*>(self)->withdraw_waiting();
    } catch (...) {
      std::fprintf(stderr, "%sa replaced notification could not be withdrawn\n", kFailure);
    }
    return G_SOURCE_REMOVE;
  }

  GDBusConnection* bus() {
    if (probed_) return bus_;
    probed_ = true;
    g_autoptr(GError) error = nullptr;
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(address,
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, &error);
    if (!bus_) return nullptr;
    g_dbus_connection_signal_subscribe(bus_, kFreedesktopName, kFreedesktopInterface, nullptr, kFreedesktopPath,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    g_dbus_connection_signal_subscribe(bus_, kPortalName, kPortalInterface, "ActionInvoked", kPortalPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    return bus_;
  }

  // `key` 0 is the client's own notification, which nobody follows;
  // `replaces` is the desktop's id of the one it takes the place of.
  void send(guint64 key, const char* title, const char* body, const std::string& replaces = {}) {
    auto* tag = new guint64(key);
    if (service_ == Service::Freedesktop) {
      if (!markup_) markup_ = body_markup(bus_);
      g_autofree char* text = *markup_ ? g_markup_escape_text(body ? body : "", -1) : g_strdup(body ? body : "");
      const char* actions[] = {kDefaultAction, kNotificationOpenLabel, nullptr};
      GVariantBuilder hints;
      g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
      g_variant_builder_add(&hints, "{sv}", "image-data", notification_icon_image());
      const guint32 replaces_id = replaces.empty() ? 0u : guint32(std::stoul(replaces));
      g_dbus_connection_call(bus_, kFreedesktopName, kFreedesktopPath, kFreedesktopInterface, "Notify",
                             g_variant_new("(susss^asa{sv}i)", kAppName, replaces_id, kDesktopEntry, title ? title : "",
                                           text, key ? actions : actions + 2, &hints, -1),
                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, tag);
      return;
    }
    std::string id = replaces.empty() ? kPortalIdPrefix + std::to_string(key ? key : ++own_counter_) : replaces;
    GVariantBuilder notification;
    g_variant_builder_init(&notification, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&notification, "{sv}", "title", g_variant_new_string(title ? title : ""));
    g_variant_builder_add(&notification, "{sv}", "body", g_variant_new_string(body ? body : ""));
    g_autoptr(GIcon) icon = g_themed_icon_new(kDesktopEntry);
    g_autoptr(GVariant) serialized = g_icon_serialize(icon);
    g_variant_builder_add(&notification, "{sv}", "icon", serialized);
    g_variant_builder_add(&notification, "{sv}", "default-action", g_variant_new_string(kDefaultAction));
    if (key) entries_[key].server_id = id;
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kPortalInterface, "AddNotification",
                           g_variant_new("(sa{sv})", id.c_str(), &notification), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_sent, tag);
  }

  void sent(guint64 key, GVariant* reply, const GError* error) {
    if (!reply) {
      std::fprintf(stderr, "%s%s\n", kFailure, error ? error->message : "the service gave no answer");
      auto it = entries_.find(key);
      if (!key || it == entries_.end()) return;
      const guint64 next = it->second.replaced_by;
      close_page(it);
      // The one that waited to replace it is sent on its own.
      if (auto waiting = entries_.find(next); next && waiting != entries_.end()) {
        WebKitNotification* page = waiting->second.page.get();
        send(next, webkit_notification_get_title(page), webkit_notification_get_body(page));
      }
      return;
    }
    auto it = entries_.find(key);
    if (!key || it == entries_.end() || service_ != Service::Freedesktop) return;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    it->second.server_id = std::to_string(id);
    if (const guint64 next = it->second.replaced_by) {
      std::string replaces = it->second.server_id;
      entries_.erase(it);
      if (auto waiting = entries_.find(next); waiting != entries_.end()) {
        WebKitNotification* page = waiting->second.page.get();
        send(next, webkit_notification_get_title(page), webkit_notification_get_body(page), replaces);
      } else {
        withdraw_id(replaces);
      }
      return;
    }
    if (it->second.closed) withdraw(it);
  }

  // The page closed its notification (or replaced it by one with its tag).
  void page_closed(guint64 key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // A notification waiting to replace another is withdrawn with it.
    for (auto& [other, entry] : entries_)
      if (entry.replaced_by == key) entry.replaced_by = 0, entry.closed = true;
    if (it->second.server_id.empty()) {
      it->second.closed = true;
      return;
    }
    if (!it->second.tag.empty()) return withdraw_later(it);
    withdraw(it);
  }

  void withdraw(std::map<guint64, Entry>::iterator it) {
    withdraw_id(it->second.server_id);
    entries_.erase(it);
  }

  void withdraw_id(const std::string& server_id) {
    if (service_ == Service::Freedesktop)
      g_dbus_connection_call(bus_, kFreedesktopName, kFreedesktopPath, kFreedesktopInterface, "CloseNotification",
                             g_variant_new("(u)", guint32(std::stoul(server_id))), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
    else
      g_dbus_connection_call(bus_, kPortalName, kPortalPath, kPortalInterface, "RemoveNotification",
                             g_variant_new("(s)", server_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
  }

  // The page learns that its notification is gone ("close").
  void close_page(std::map<guint64, Entry>::iterator it) {
    GObjectPtr<WebKitNotification> page = std::move(it->second.page);
    entries_.erase(it);
    webkit_notification_close(page.get());
  }

  std::map<guint64, Entry>::iterator find_server_id(const std::string& id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!it->second.server_id.empty() && it->second.server_id == id) return it;
    return entries_.end();
  }

  void signal(const char* member, GVariant* parameters) {
    std::string id;
    bool clicked = g_strcmp0(member, "ActionInvoked") == 0;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")) ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 number = 0;
      g_variant_get_child(parameters, 0, "u", &number);
      id = std::to_string(number);
      if (!clicked && g_strcmp0(member, "NotificationClosed") != 0) return;
    } else if (clicked && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssav)"))) {
      const char* text = nullptr;
      g_variant_get_child(parameters, 0, "&s", &text);
      id = text;
    } else {
      return;
    }
    auto it = find_server_id(id);
    if (it == entries_.end()) return;
    if (!clicked) return close_page(it);
    if (it->second.on_click) it->second.on_click();
    webkit_notification_clicked(it->second.page.get());
  }

  void fail(WebKitNotification* page, const char* reason) {
    std::fprintf(stderr, "%s%s\n", kFailure, reason);
    webkit_notification_close(page);
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    auto* tag = static_cast<guint64*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    at_c_boundary("notifications on_sent", [&] {
      get().sent(*tag, reply, error);
    });
    delete tag;
  }

  static void on_page_closed(WebKitNotification* page, gpointer) noexcept {
    at_c_boundary("notifications on_page_closed", [&] {
      get().page_closed(webkit_notification_get_id(page));
    });
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                        GVariant* parameters, gpointer self) noexcept {
    at_c_boundary("notifications on_signal", [&] {
      static_cast<Notifier*>(self)->signal(member, parameters);
    });
  }

  bool probed_ = false;
  GDBusConnection* bus_ = nullptr;  // the client's own session bus connection, kept
  Service service_ = Service::None;
  std::optional<bool> markup_;  // asked of the service when first needed
  std::map<guint64, Entry> entries_;
  // Tagged notifications the page closed, by tag: withdrawn at the next
  // turn of the main loop unless a notification of the tag replaces them.
  std::map<std::string, std::string> withdrawing_;
  guint64 own_counter_ = 0;
};

void on_initialize_permissions(WebKitWebContext* context, gpointer) noexcept {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(game_origin().c_str());
  GList* origins = g_list_prepend(nullptr, origin);
  const bool service = Notifier::get().probe() != Service::None;
  // Granted, the game's service worker may notify too: the engine sends its
  // notifications itself, and the client takes them over from now on.
  if (service)
    at_c_boundary("notifications engine takeover",
                  [] { take_over_engine_notifications(Notifier::get().connection()); });
  webkit_web_context_initialize_notification_permissions(context, service ? origins : nullptr,
                                                         service ? nullptr : origins);
  g_list_free(origins);
  webkit_security_origin_unref(origin);
}

}  // namespace

void grant_game_notifications(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kGrantedKey)) return;
  g_object_set_data(G_OBJECT(context), kGrantedKey, GINT_TO_POINTER(1));
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions), nullptr);
}

PageNotifications::PageNotifications(WebKitWebView* view, DoorGuard& doors, std::function<void()> present,
                                     bool game_window)
    : doors_(doors), present_(std::move(present)), show_(view, "show-notification", G_CALLBACK(on_show), this) {
  if (!game_window) return;
  engine_window_.emplace(present_);
  doors_.count_engine_refusals();
}

gboolean PageNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer data) noexcept {
  auto* self = static_cast<PageNotifications*>(data);
  try {
    // Past the web process's budget for pages, the client's own bound holds
    // (a worker's notifications, say), shared with the notifications the
    // engine shows itself: the rest are closed unseen.
    if (!self->doors_.take_notification()) {
      self->doors_.count_refused(Refused::Notification);
      webkit_notification_close(notification);
      return TRUE;
    }
    Notifier::get().show(notification, self->present_);
  } catch (...) {
    std::fprintf(stderr, "%sit could not be handled\n", kFailure);
  }
  return TRUE;
}

void notify_player(const std::string& title, const std::string& body) { Notifier::get().message(title, body); }

bool desktop_notifications_granted() { return Notifier::get().granted(); }

}  // namespace mv::webview
