/* A stand-in for the desktop notification service on the session bus: owns
 * org.freedesktop.Notifications and prints "ready" once it does, then one
 * line per call it receives:
 *   notify <id> {"app_name":…,"app_icon":…,"summary":…,"body":…,"actions":[…],
 *                "desktop_entry":…,"image":[width,height,bytes]}
 *   close <id>
 * A line read on standard input makes it emit a signal:
 *   invoke <id> <action>   ActionInvoked (a click on the notification)
 *   dismiss <id>           NotificationClosed with reason 2 (closed by the player)
 * With --slow-first-ms=N the first call it receives, whichever it is, is
 * answered N milliseconds late (a service that is slow to start); the
 * calls after it are answered as they come. */
#include <stdio.h>
#include <string.h>

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

/* The registration in main works from this text: GDBus checks an incoming call against these
   signatures and refuses a mismatch itself, so the handlers below unpack their arguments without
   checking types. A method added here needs a branch in answer too, or it falls through to the
   last reply there. */
static const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

static GDBusConnection* g_conn;
/* Starts at 1 because on_notify reads 0 in the replaces argument as "nothing to replace". */
static guint32 g_next_id = 1;
/* 128 bytes and a terminating NUL, which static zeroing supplies. main fills it before the main
   loop runs, so it is complete before put_json_string needs it. */
static char g_exceptions[129];
static guint g_slow_first_ms;
/* Set when the first call arrives, not when it is answered. */
static gboolean g_first_seen;

/* A JSON string: g_strescape's escapes are JSON's for what pages send, and
 * bytes above 127 (UTF-8) are kept as they are. */
static void put_json_string(GString* out, const char* text) {
  /* A NULL text is written as "", which on_notify relies on when the hints hold no desktop entry. */
  char* escaped = g_strescape(text ? text : "", g_exceptions);
  g_string_append_printf(out, "\"%s\"", escaped);
  g_free(escaped);
}

static void emit(const char* name, GVariant* args) {
  g_dbus_connection_emit_signal(g_conn, NULL, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", name,
                                args, NULL);
  /* Waits until the signal has been written out, so it has left the process before the next input
     line is handled. */
  g_dbus_connection_flush_sync(g_conn, NULL, NULL);
}

static void on_notify(GVariant* params, GDBusMethodInvocation* inv) {
  const char *app_name, *app_icon, *summary, *body;
  guint32 replaces;
  GVariantIter* actions;
  GVariant* hints;
  gint32 timeout;
  /* The "&s" strings point into params and stay valid only while the invocation holds it; the
     iterator and the hints are owned here and released below. */
  g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions, &hints,
                &timeout);
  /* A replacing call keeps the id it names and leaves the counter alone: calls with replaces 0, 1,
     0 get ids 1, 1, 2. */
  guint32 id = replaces ? replaces : g_next_id++;
  GString* out = g_string_new(NULL);
  g_string_append_printf(out, "notify %u {\"app_name\":", id);
  put_json_string(out, app_name);
  g_string_append(out, ",\"app_icon\":");
  put_json_string(out, app_icon);
  g_string_append(out, ",\"summary\":");
  put_json_string(out, summary);
  g_string_append(out, ",\"body\":");
  put_json_string(out, body);
  g_string_append(out, ",\"actions\":[");
  const char* action;
  for (int i = 0; g_variant_iter_next(actions, "&s", &action); i++) {
    if (i) g_string_append(out, ",");
    put_json_string(out, action);
  }
  g_variant_iter_free(actions);
  g_string_append(out, "],\"desktop_entry\":");
  const char* entry = NULL;
  /* An absent hint, or one that is not a string, leaves entry NULL, so the key is still printed,
     with an empty string. */
  g_variant_lookup(hints, "desktop-entry", "&s", &entry);
  put_json_string(out, entry);
  /* Only a value of exactly this type counts; otherwise the lookup gives NULL and the "image" key
     is left out. */
  GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"));
  if (image) {
    gint32 width, height, stride, bits, channels;
    gboolean alpha;
    GVariant* data;
    g_variant_get(image, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels, &data);
    /* For an array of bytes the serialised size is the number of elements, so a 2 by 2 image with
       a stride of 8 prints [2,2,16]. The pixels themselves are not printed. */
    g_string_append_printf(out, ",\"image\":[%d,%d,%" G_GSIZE_FORMAT "]", width, height, g_variant_get_size(data));
    g_variant_unref(data);
    g_variant_unref(image);
  }
  g_string_append(out, "}");
  g_variant_unref(hints);
  printf("%s\n", out->str);
  /* Output to a pipe is buffered in blocks; without the flush a waiting reader would not see the
     line yet. It is flushed before the reply, so a caller that has its answer can count on the
     line being there. */
  fflush(stdout);
  g_string_free(out, TRUE);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
}

/* Compares names in turn; what reaches the end is GetServerInformation, the one method of kXml
   without a test of its own. Each path answers the invocation exactly once, which also gives up
   the reference to it. */
static void answer(const char* method, GVariant* params, GDBusMethodInvocation* inv) {
  if (g_strcmp0(method, "Notify") == 0) return on_notify(params, inv);
  if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id;
    g_variant_get(params, "(u)", &id);
    printf("close %u\n", id);
    fflush(stdout);
    g_dbus_method_invocation_return_value(inv, NULL);
    /* Sent after the reply, with reason 3 for a close by call, where "dismiss" uses 2. No list of
       open notifications is kept, so an id that was never handed out is closed the same way. */
    emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
    return;
  }
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char* caps[] = {"actions", "body", "body-markup", NULL};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    return;
  }
  g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
}

/* The invocation holds the call's method name and parameters. */
static gboolean answer_late(gpointer data) {
  GDBusMethodInvocation* inv = data;
  answer(g_dbus_method_invocation_get_method_name(inv), g_dbus_method_invocation_get_parameters(inv), inv);
  /* One shot: a second run would use an invocation that the answer has already released. */
  return G_SOURCE_REMOVE;
}

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  /* The flag is set on arrival, so calls that come during the wait are answered at once and
     overtake the first. With N = 500, a new Notify at 0 ms and another at 100 ms get ids 2 and 1,
     as ids are given out on answering. */
  if (g_slow_first_ms && !g_first_seen) {
    g_first_seen = TRUE;
    g_timeout_add(g_slow_first_ms, answer_late, inv);
    return;
  }
  answer(method, params, inv);
}

static gboolean on_input(gpointer data) {
  GObject* stream = data;
  char line[256];
  gssize n =
      g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), line, sizeof line - 1, NULL, NULL);
  /* A negative count (nothing to read yet, or an error) keeps the source; 0 is the end of input
     and removes it, while the main loop goes on answering calls. */
  if (n <= 0) return n < 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  line[n] = 0;
  for (char* cmd = strtok(line, "\n"); cmd; cmd = strtok(NULL, "\n")) {
    guint32 id;
    char action[64];
    /* The width 63 leaves room for the NUL in action, and %s stops at a blank, so an action is one
       word. "invoke 3 default" emits ActionInvoked(3, "default"); a line that matches neither form
       is ignored. */
    if (sscanf(cmd, "invoke %u %63s", &id, action) == 2)
      emit("ActionInvoked", g_variant_new("(us)", id, action));
    else if (sscanf(cmd, "dismiss %u", &id) == 1)
      emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
  }
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection* c, const char* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

/* Also runs, without "ready" before it, when another process already owns the name, since main
   asks not to be queued for it. The process keeps running either way. */
static void on_lost(GDBusConnection* c, const char* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("name lost\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (sscanf(argv[i], "--slow-first-ms=%u", &g_slow_first_ms) != 1) {
      fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  for (int i = 0; i < 128; i++) g_exceptions[i] = (char)(128 + i);
  g_conn = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!g_conn) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  /* Registered before the name is requested, so that whoever reads "ready" finds the object
     already there. */
  g_dbus_connection_register_object(g_conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
  g_bus_own_name_on_connection(g_conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name,
                               on_lost, NULL, NULL);
  GInputStream* in = g_unix_input_stream_new(0, FALSE);
  GSource* source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(in), NULL);
  g_source_set_callback(source, on_input, in, NULL);
  g_source_attach(source, NULL);
  /* Nothing quits this loop: the process serves until it is killed or the bus connection closes,
     which by default ends a process using the shared connection. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
