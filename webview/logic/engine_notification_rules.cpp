/*
 * Recognises the engine's notification calls, rebuilds them in the client's look and follows them
 * until the player clicks. classify_engine_call judges a message by interface, path, member and
 * body type, and restyled_call uses that verdict to pick the Notify or the portal form. The ledger
 * keeps two queues: sent files a call under its serial, the answer moves it to the shown ones, and
 * later signals are matched there. It takes no lock, so calls on one ledger must not overlap.
 */
#include "webview/logic/engine_notification_rules.hpp"

#include <algorithm>
#include <string>

#include "core/default_icon.hpp"

namespace mv::webview {
namespace {

// The restyling reads children by position in this type: 1 is the replaced id, 3 the summary, 4
// the body and 7 the timeout.
constexpr const char* kNotifyType = "(susssasa{sv}i)";
constexpr const char* kPortalAddType = "(sa{sv})";

// g_strcmp0 accepts null, so a header field the message lacks simply compares as different.
bool is(const char* text, const char* expected) { return g_strcmp0(text, expected) == 0; }

bool of_type(GVariant* value, const char* type) { return value && g_variant_is_of_type(value, G_VARIANT_TYPE(type)); }

}  // namespace

GVariant* notification_icon_image() {
  auto rgba = DefaultIcon::rgba();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, rgba.data(), rgba.size(), 1);
  // The fourth value is the bytes per row, 32 * 4 = 128, followed by the alpha flag, 8 bits per
  // sample and 4 channels. "@ay" takes over the floating bytes.
  return g_variant_new("(iiibii@ay)", DefaultIcon::kWidth, DefaultIcon::kHeight, DefaultIcon::kWidth * 4, TRUE, 8, 4,
                       bytes);
}

std::optional<bool> capabilities_read_markup(GVariant* capabilities) {
  if (!of_type(capabilities, "(as)")) return std::nullopt;
  // "^a&s" allocates only the array; the strings still belong to the variant, so freeing the array
  // alone is right.
  g_autofree const char** names = nullptr;
  g_variant_get(capabilities, "(^a&s)", &names);
  for (const char** name = names; name && *name; ++name)
    if (is(*name, "body-markup")) return true;
  return false;
}

EngineCall classify_engine_call(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return EngineCall::Other;
  const char* interface = g_dbus_message_get_interface(message);
  const char* path = g_dbus_message_get_path(message);
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (is(interface, kFreedesktopInterface) && is(path, kFreedesktopPath)) {
    if (is(member, "GetCapabilities")) return EngineCall::Capabilities;
    // A Notify with another signature ends as Other and goes out as it is, so the restyling never
    // reads children that are not there.
    if (is(member, "Notify") && of_type(body, kNotifyType)) return EngineCall::Notify;
  }
  if (is(interface, kPortalInterface) && is(path, kPortalPath) && is(member, "AddNotification") &&
      of_type(body, kPortalAddType))
    return EngineCall::PortalAdd;
  return EngineCall::Other;
}

GVariant* restyled_notify_parameters(GVariant* parameters, bool escape_body) {
  if (!of_type(parameters, kNotifyType)) return nullptr;
  guint32 replaces_id = 0;
  const char* summary = nullptr;
  const char* body = nullptr;
  gint32 timeout = -1;
  g_variant_get_child(parameters, 1, "u", &replaces_id);
  g_variant_get_child(parameters, 3, "&s", &summary);
  g_variant_get_child(parameters, 4, "&s", &body);
  g_variant_get_child(parameters, 7, "i", &timeout);
  g_autofree char* text = escape_body ? g_markup_escape_text(body, -1) : g_strdup(body);
  const char* actions[] = {kNotificationDefaultAction, kNotificationOpenLabel, nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kNotificationDesktopEntry));
  g_variant_builder_add(&hints, "{sv}", "image-data", notification_icon_image());
  // "a{sv}" takes the builder by address and ends it, so hints needs no clearing. The strings are
  // copied, which lets text be freed on return.
  return g_variant_new("(susss^asa{sv}i)", kNotificationAppName, replaces_id, kNotificationDesktopEntry, summary, text,
                       actions, &hints, timeout);
}

GVariant* restyled_portal_parameters(GVariant* parameters) {
  if (!of_type(parameters, kPortalAddType)) return nullptr;
  const char* id = nullptr;
  g_autoptr(GVariant) notification = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &id, &notification);
  GVariantBuilder look;
  g_variant_builder_init(&look, G_VARIANT_TYPE_VARDICT);
  // The portal shows its body as plain text: nothing to escape.
  for (const char* key : {"title", "body"}) {
    const char* text = nullptr;
    // Fails when the key is absent or holds something other than a string; the key is then left
    // out of the new call.
    if (g_variant_lookup(notification, key, "&s", &text))
      g_variant_builder_add(&look, "{sv}", key, g_variant_new_string(text));
  }
  g_autoptr(GIcon) icon = g_themed_icon_new(kNotificationDesktopEntry);
  // g_icon_serialize hands over a full reference, not a floating one like g_variant_new_string, so
  // it is released here after the builder has taken its own.
  g_autoptr(GVariant) serialized = g_icon_serialize(icon);
  g_variant_builder_add(&look, "{sv}", "icon", serialized);
  g_variant_builder_add(&look, "{sv}", "default-action", g_variant_new_string(kNotificationDefaultAction));
  return g_variant_new("(sa{sv})", id, &look);
}

GDBusMessage* restyled_call(GDBusMessage* call, bool escape_body) {
  GVariant* body = g_dbus_message_get_body(call);
  GVariant* parameters = nullptr;
  switch (classify_engine_call(call)) {
    case EngineCall::Notify:
      parameters = restyled_notify_parameters(body, escape_body);
      break;
    case EngineCall::PortalAdd:
      parameters = restyled_portal_parameters(body);
      break;
    default:
      return nullptr;
  }
  if (!parameters) return nullptr;
  // The restyled value is still floating. Sinking it first means it is released on every path,
  // also when the copy fails and no message takes it.
  g_autoptr(GVariant) owned = g_variant_ref_sink(parameters);
  // GDBus may have locked the original against changes, so the new body is set on a copy, which
  // starts unlocked.
  GDBusMessage* copy = g_dbus_message_copy(call, nullptr);
  if (copy) g_dbus_message_set_body(copy, owned);
  return copy;
}

GDBusMessage* redirected_call(GDBusMessage* call, const char* destination, const char* path) {
  GDBusMessage* copy = g_dbus_message_copy(call, nullptr);
  if (!copy) return nullptr;
  g_dbus_message_set_destination(copy, destination);
  g_dbus_message_set_path(copy, path);
  return copy;
}

GVariant* engine_capabilities_reply() {
  const char* capabilities[] = {"actions", "body", nullptr};
  return g_variant_new("(^as)", capabilities);
}

GVariant* refused_notify_reply() { return g_variant_new("(u)", 0u); }

void EngineNotificationLedger::sent(std::uint32_t serial, EngineCall call, std::string portal_id) {
  // The new call is added before trimming, so the 257th waiting call pushes out the first, whose
  // answer is then ignored.
  waiting_.push_back({serial, call, std::move(portal_id)});
  while (waiting_.size() > kMaxFollowed) waiting_.pop_front();
}

std::deque<EngineNotificationLedger::Shown>::iterator EngineNotificationLedger::find(EngineCall call,
                                                                                     const char* sender,
                                                                                     const std::string& id) {
  // All three must agree: a desktop id "5" is not a portal id "5", and a signal counts only from
  // the service that answered the call.
  return std::find_if(shown_.begin(), shown_.end(), [&](const Shown& shown) {
    return shown.call == call && is(sender, shown.sender.c_str()) && shown.id == id;
  });
}

void EngineNotificationLedger::remember(Shown shown) {
  // A notification that replaced one of the same id is followed once.
  if (auto it = find(shown.call, shown.sender.c_str(), shown.id); it != shown_.end()) shown_.erase(it);
  // A replaced notification goes in again at the back, so it counts as the newest when the oldest
  // are dropped.
  shown_.push_back(std::move(shown));
  while (shown_.size() > kMaxFollowed) shown_.pop_front();
}

bool EngineNotificationLedger::received(GDBusMessage* message) {
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  const char* sender = g_dbus_message_get_sender(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
    const std::uint32_t serial = g_dbus_message_get_reply_serial(message);
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.serial == serial; });
    if (it == waiting_.end()) return false;
    // Moved out first, because erasing ends the iterator. The entry goes even when the answer is
    // an error, as no second answer follows.
    Waiting call = std::move(*it);
    waiting_.erase(it);
    if (type == G_DBUS_MESSAGE_TYPE_ERROR || !sender) return false;
    // The portal's answer carries no id, so the one given to sent is used. Notify's answer brings
    // a number, kept as decimal text so that both kinds share one field: 7 becomes "7".
    if (call.call == EngineCall::PortalAdd) {
      remember({call.call, sender, call.portal_id});
    } else if (of_type(body, "(u)")) {
      guint32 id = 0;
      g_variant_get(body, "(u)", &id);
      remember({call.call, sender, std::to_string(id)});
    }
    return false;
  }
  if (type != G_DBUS_MESSAGE_TYPE_SIGNAL || !sender) return false;
  const char* interface = g_dbus_message_get_interface(message);
  const char* path = g_dbus_message_get_path(message);
  const char* member = g_dbus_message_get_member(message);
  if (is(interface, kFreedesktopInterface) && is(path, kFreedesktopPath)) {
    if (is(member, "ActionInvoked") && of_type(body, "(us)")) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(body, "(u&s)", &id, &action);
      // The entry stays after a click here; NotificationClosed is what removes it.
      return is(action, kNotificationDefaultAction) &&
             find(EngineCall::Notify, sender, std::to_string(id)) != shown_.end();
    }
    if (is(member, "NotificationClosed") && of_type(body, "(uu)")) {
      guint32 id = 0;
      g_variant_get_child(body, 0, "u", &id);
      if (auto it = find(EngineCall::Notify, sender, std::to_string(id)); it != shown_.end()) shown_.erase(it);
    }
    return false;
  }
  if (is(interface, kPortalInterface) && is(path, kPortalPath) && is(member, "ActionInvoked") &&
      of_type(body, "(ssav)")) {
    const char* id = nullptr;
    const char* action = nullptr;
    // The null skips the action's parameters, so there is no extra reference to release.
    g_variant_get(body, "(&s&s@av)", &id, &action, nullptr);
    if (!is(action, kNotificationDefaultAction)) return false;
    // The portal withdraws a notification once it is clicked.
    auto it = find(EngineCall::PortalAdd, sender, id);
    if (it == shown_.end()) return false;
    // With the entry gone, a repeated signal for the same id is not taken for another click.
    shown_.erase(it);
    return true;
  }
  return false;
}

}  // namespace mv::webview
