/* The peer of the start-up and rendering benchmarks: a bare GTK 3 window with
 * a WebKitGTK 4.1 web view that loads one URL, as small as such a program
 * gets. Without options it keeps every engine default; the rendering
 * benchmark may pass, before the URL,
 *   --hw-policy=always|never|on-demand   hardware acceleration policy
 *   --canvas-accel=0|1                   2D canvas acceleration
 * to try engine settings that no environment variable reaches. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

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
  else
    g_printerr("bare_webview: unknown option %s\n", option);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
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
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
