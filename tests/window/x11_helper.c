/* Acts on a client window as a window manager or a user would:
 *   x11_helper close WINDOW-ID        sends WM_DELETE_WINDOW
 *   x11_helper shot WINDOW-ID OUT.png writes a screenshot of the window
 *   x11_helper maximize WINDOW-ID     asks the window manager to maximise it, as a title bar button does
 *   x11_helper unmaximize WINDOW-ID   asks the window manager to restore it
 *   x11_helper pixel X Y              prints the red, green and blue of the screen at a point
 *   x11_helper cover                  shows another program's window over the whole screen, prints its id
 *                                     and stays until its standard input closes */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

static int send_delete(Display* dpy, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(dpy, w, False, NoEventMask, &ev)) return 1;
  XSync(dpy, False);
  return 0;
}

static int screenshot(Window w, const char* out) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, w);
  if (!foreign) return 1;
  int width = gdk_window_get_width(foreign), height = gdk_window_get_height(foreign);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(foreign, 0, 0, width, height);
  if (!shot) return 1;
  GError* error = NULL;
  if (!gdk_pixbuf_save(shot, out, "png", &error, NULL)) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  return 0;
}

/* A _NET_WM_STATE request for both maximised atoms, from a pager or user. */
static int set_maximized(Display* dpy, Window w, long add) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = add;
  ev.xclient.data.l[1] = (long)XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  ev.xclient.data.l[2] = (long)XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  ev.xclient.data.l[3] = 2;
  if (!XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev)) return 1;
  XSync(dpy, False);
  return 0;
}

static gboolean on_cover_mapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  printf("%lu\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(widget)));
  fflush(stdout);
  return FALSE;
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)channel;
  (void)condition;
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static int cover(void) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "cover");
  gtk_window_set_default_size(GTK_WINDOW(window), 1900, 1000);
  g_signal_connect(window, "map-event", G_CALLBACK(on_cover_mapped), NULL);
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
  g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  gtk_main();
  return 0;
}

static int pixel(int x, int y) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!shot) return 1;
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  printf("%d %d %d\n", p[0], p[1], p[2]);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  if (strcmp(argv[1], "cover") == 0) return cover();
  if (strcmp(argv[1], "pixel") == 0 && argc == 4) return pixel(atoi(argv[2]), atoi(argv[3]));
  if (argc < 3) return 2;
  Window w = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "close") == 0) return send_delete(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), w);
  if (strcmp(argv[1], "shot") == 0 && argc == 4) return screenshot(w, argv[3]);
  if (strcmp(argv[1], "maximize") == 0) return set_maximized(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), w, 1);
  if (strcmp(argv[1], "unmaximize") == 0) return set_maximized(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), w, 0);
  return 2;
}
