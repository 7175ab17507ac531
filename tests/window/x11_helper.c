/* Acts on a client window as a window manager or a user would:
 *   x11_helper close WINDOW-ID        sends WM_DELETE_WINDOW
 *   x11_helper shot WINDOW-ID OUT.png writes a screenshot of the window */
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

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gtk_init(&argc, &argv);
  Window w = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "close") == 0) return send_delete(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), w);
  if (strcmp(argv[1], "shot") == 0 && argc == 4) return screenshot(w, argv[3]);
  return 2;
}
