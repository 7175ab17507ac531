/*
 * Makes one synchronous D-Bus call and maps the answer to a Theme. A missing message, a missing
 * reply or an unexpected type leaves the theme empty and still reaches the cleanup at the end.
 */
#include "window/theme_query.hpp"

#include <cstdint>

#include <dbus/dbus.h>

namespace mv::window {
namespace {

constexpr int kReadTimeoutMs = 5000;

// The portal wraps the value in one or two variants depending on its version.
std::optional<std::uint32_t> read_uint_value(DBusMessage* reply) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(reply, &it)) return std::nullopt;
  // Each pass steps into one variant, so a uint32 inside two variants takes two passes and a bare
  // one takes none.
  while (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
    DBusMessageIter sub;
    dbus_message_iter_recurse(&it, &sub);
    it = sub;
  }
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) return std::nullopt;
  std::uint32_t value = 0;
  dbus_message_iter_get_basic(&it, &value);
  return value;
}

}  // namespace

std::optional<Theme> query_portal_theme() {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!conn) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  // libdbus otherwise ends the process when a bus connection drops.
  dbus_connection_set_exit_on_disconnect(conn, FALSE);
  std::optional<Theme> theme;
  DBusMessage* msg = dbus_message_new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Settings", "Read");
  if (msg) {
    const char* ns = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    dbus_message_append_args(msg, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, msg, kReadTimeoutMs, &err);
    if (reply) {
      // Only 1 means dark; 0 and 2, for example, both give Light.
      if (auto value = read_uint_value(reply)) theme = *value == 1 ? Theme::Dark : Theme::Light;
      dbus_message_unref(reply);
    }
    dbus_message_unref(msg);
  }
  dbus_error_free(&err);
  // A private connection must be closed by its owner before the last reference is dropped.
  dbus_connection_close(conn);
  dbus_connection_unref(conn);
  return theme;
}

}  // namespace mv::window
