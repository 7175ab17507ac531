/* A stand-in for the desktop portal's settings interface on the session bus.
 *   fake_portal VALUE   answers "Read" of the colour scheme with VALUE and,
 *                       on SIGUSR1, emits "SettingChanged" with 1 - VALUE.
 * Prints "ready" once the bus name is owned. */
#include <stdio.h>
#include <stdlib.h>

#include <gio/gio.h>
#include <glib-unix.h>

static const char* kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

static guint32 g_value;
static GDBusConnection* g_conn;

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  const char *ns = NULL, *key = NULL;
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (g_strcmp0(method, "Read") == 0 && g_strcmp0(ns, "org.freedesktop.appearance") == 0 &&
      g_strcmp0(key, "color-scheme") == 0) {
    /* As the portal's deprecated Read does: the value in two variants. */
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(g_value));
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", inner));
    return;
  }
  g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "not found");
}

static gboolean on_usr1(gpointer data) {
  (void)data;
  g_dbus_connection_emit_signal(
      g_conn, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1 - g_value)), NULL);
  g_dbus_connection_flush_sync(g_conn, NULL, NULL);
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection* c, const char* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  g_value = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 1;
  g_conn = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!g_conn) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(g_conn, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
  g_bus_own_name_on_connection(g_conn, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, NULL,
                               NULL, NULL);
  g_unix_signal_add(SIGUSR1, on_usr1, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
