/* The peer of the start-up and rendering benchmarks: a bare GTK 3 window with
 * a WebKitGTK 4.1 web view that loads one URL, as small as such a program
 * gets. Without options it keeps every engine default; the rendering
 * benchmark may pass, before the URL,
 *   --hw-policy=always|never|on-demand   hardware acceleration policy
 *   --canvas-accel=0|1                   2D canvas acceleration
 *   --feature=IDENTIFIER=0|1             one of the engine's feature flags
 *   --prompt-paint                       paint each frame as it arrives
 * to try engine settings that no environment variable reaches.
 * With MOURNVALE_STARTUP_TRACE=1 it marks the ends of its start-up steps on
 * standard error as the client does, for bench/startup_steps.py. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static void mark(const char* step) {
  static int enabled = -1;
  if (enabled < 0) enabled = getenv("MOURNVALE_STARTUP_TRACE") && strcmp(getenv("MOURNVALE_STARTUP_TRACE"), "1") == 0;
  if (!enabled) return;
  long kib = -1;
  char line[256];
  FILE* f = fopen("/proc/self/status", "re");
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  if (f) fclose(f);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "startup-trace %lld %ld %s\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, kib, step);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_COMMITTED) mark("load committed");
  if (event == WEBKIT_LOAD_FINISHED) mark("load finished");
}

static gboolean prompt_paint = FALSE;
static guint paint_source = 0;

static gboolean paint_now(gpointer data) {
  paint_source = 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(GDK_WINDOW(data), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_SOURCE_REMOVE;
}

static void on_invalidate(GdkWindow* window, cairo_region_t* region) {
  (void)region;
  if (!paint_source) paint_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, paint_now, gdk_window_get_toplevel(window), NULL);
}

static void on_realize(GtkWidget* view, gpointer data) {
  (void)data;
  gdk_window_set_invalidate_handler(gtk_widget_get_window(view), on_invalidate);
}

static void apply_option(WebKitSettings* settings, const char* option) {
  if (strcmp(option, "--hw-policy=always") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  else if (strcmp(option, "--hw-policy=never") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  else if (strcmp(option, "--hw-policy=on-demand") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  else if (strcmp(option, "--canvas-accel=0") == 0)
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  else if (strcmp(option, "--canvas-accel=1") == 0)
    webkit_settings_set_enable_2d_canvas_acceleration(settings, TRUE);
  else if (strcmp(option, "--prompt-paint") == 0)
    prompt_paint = TRUE;
  else if (strncmp(option, "--feature=", 10) == 0 && strchr(option + 10, '=')) {
    const char* name = option + 10;
    size_t length = (size_t)(strchr(name, '=') - name);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    gboolean found = FALSE;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      const char* id = webkit_feature_get_identifier(feature);
      if (strlen(id) == length && strncmp(id, name, length) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, name[length + 1] == '1');
        found = TRUE;
      }
    }
    webkit_feature_list_unref(features);
    if (!found) g_printerr("bare_webview: unknown feature %s\n", name);
  } else
    g_printerr("bare_webview: unknown option %s\n", option);
}

int main(int argc, char** argv) {
  mark("main entered");
  gtk_init(&argc, &argv);
  mark("GTK initialised");
  const char* url = "http://127.0.0.1:47801/";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--", 2) == 0)
      apply_option(settings, argv[i]);
    else
      url = argv[i];
  }
  if (prompt_paint) g_signal_connect_after(view, "realize", G_CALLBACK(on_realize), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  mark("windows and web views made");
  gtk_main();
  return 0;
}
