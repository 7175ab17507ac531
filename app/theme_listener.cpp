/*
 * Connects to the session bus and subscribes on the caller's thread, then gives the connection to
 * a detached thread that pops messages one at a time. Setting changes are decoded and passed to
 * the callback as a theme, method calls get an answer, and other messages are dropped. After the
 * hand-over the starting thread must leave the connection alone; the serving loop closes it on
 * disconnect.
 */
#include "app/theme_listener.hpp"

#include <cstring>
#include <thread>

#include <dbus/dbus.h>

namespace mv {
namespace {

constexpr int kAddMatchTimeoutMs = 5000;
constexpr int kIdleWaitMs = 5000;
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kPeerInterface = "org.freedesktop.DBus.Peer";

bool add_match(DBusConnection* conn) {
  const char* rule = "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'";
  DBusMessage* msg =
      dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch");
  if (!msg) return false;
  dbus_message_append_args(msg, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID);
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, msg, kAddMatchTimeoutMs, &err);
  dbus_message_unref(msg);
  // libdbus turns an error reply into a null return with `err` set, so a reply here means the bus
  // accepted the rule.
  bool ok = reply != nullptr;
  if (reply) dbus_message_unref(reply);
  dbus_error_free(&err);
  return ok;
}

// Reads the uint32 colour-scheme value from a "SettingChanged" signal; the
// value arrives wrapped in a variant.
bool read_color_scheme(DBusMessage* msg, std::uint32_t& value) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(msg, &it)) return false;
  const char* ns = nullptr;
  const char* key = nullptr;
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return false;
  dbus_message_iter_get_basic(&it, &ns);
  if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return false;
  dbus_message_iter_get_basic(&it, &key);
  if (std::strcmp(ns, kAppearanceNamespace) != 0 || std::strcmp(key, kColorSchemeKey) != 0) return false;
  if (!dbus_message_iter_next(&it)) return false;
  // Unwraps variants of any depth: variant(variant(uint32 1)) yields 1. Another inner type is
  // refused and `value` stays as it was.
  DBusMessageIter inner = it;
  while (dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_VARIANT) {
    DBusMessageIter sub;
    dbus_message_iter_recurse(&inner, &sub);
    inner = sub;
  }
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_UINT32) return false;
  dbus_message_iter_get_basic(&inner, &value);
  return true;
}

// Messages are popped rather than dispatched, so libdbus's built-in Peer answers do not run and
// are given here instead. D-Bus allows a call without an interface; such a call is matched on its
// member alone.
void answer_method_call(DBusConnection* conn, DBusMessage* msg) {
  DBusMessage* reply = nullptr;
  const char* iface = dbus_message_get_interface(msg);
  const char* member = dbus_message_get_member(msg);
  bool peer = iface == nullptr || std::strcmp(iface, kPeerInterface) == 0;
  if (peer && member && std::strcmp(member, "Ping") == 0) {
    reply = dbus_message_new_method_return(msg);
  } else if (peer && member && std::strcmp(member, "GetMachineId") == 0) {
    char* id = dbus_try_get_local_machine_id(nullptr);
    if (id) {
      reply = dbus_message_new_method_return(msg);
      const char* text = id;
      dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
      dbus_free(id);
    } else {
      reply = dbus_message_new_error(msg, DBUS_ERROR_FAILED, "machine id unavailable");
    }
  } else {
    reply = dbus_message_new_error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
  }
  if (reply) {
    // A caller that set the no-reply flag is sent nothing, but the reply built for it must still
    // be released.
    if (!dbus_message_get_no_reply(msg)) dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
  }
}

void serve(DBusConnection* conn, std::function<void(Theme)> on_change) {
  while (true) {
    DBusMessage* msg = dbus_connection_pop_message(conn);
    if (!msg) {
      // Waits for traffic only when the queue is empty, so messages already read are not held
      // back. A timeout just starts another round.
      if (!dbus_connection_read_write(conn, kIdleWaitMs)) break;  // disconnected
      continue;
    }
    int type = dbus_message_get_type(msg);
    if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_is_signal(msg, kSettingsInterface, "SettingChanged")) {
      std::uint32_t value = 0;
      // Only 1 gives Dark; 0, 2 and any other number give Light.
      if (read_color_scheme(msg, value)) on_change(value == 1 ? Theme::Dark : Theme::Light);
    } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL) {
      answer_method_call(conn, msg);
    }
    dbus_message_unref(msg);
  }
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(conn);
  dbus_connection_unref(conn);
}

}  // namespace

std::optional<std::string> start_theme_listener(std::function<void(Theme)> on_change) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  dbus_error_free(&err);
  if (!conn) return std::nullopt;
  // By default libdbus ends the process when a bus connection drops; without this, losing the
  // session bus would take the client down.
  dbus_connection_set_exit_on_disconnect(conn, FALSE);
  if (!add_match(conn)) {
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    return std::nullopt;
  }
  // The string belongs to the connection, so it is copied before the thread starts, which may
  // close that connection.
  const char* unique = dbus_bus_get_unique_name(conn);
  std::string name = unique ? unique : "";
  std::thread(serve, conn, std::move(on_change)).detach();
  return name;
}

}  // namespace mv
