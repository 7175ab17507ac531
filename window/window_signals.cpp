/*
 * Turns GTK signals of a window into tracked state and window events, and carries a close through
 * to the end. The handlers share the WindowRecord as their data: the tracking ones are connected
 * at once and write its snapshot, the others are connected later from the main loop and dispatch
 * to the listeners through the registry. A close goes from the delete request to the listeners,
 * then the dialogs, then destruction, whose "destroy" signal takes the record out of the registry.
 * The record must outlive its handlers, so they are disconnected just before it is removed.
 */
#include "window/window_signals.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "webview/webview.hpp"
#include "window/dialog_closer.hpp"
#include "window/logic/pixels.hpp"
#include "window/logic/resize_edge.hpp"
#include "window/window_state_keeper.hpp"

namespace mv::window {
namespace {

// pointer-motion, button-1-motion, button-press, focus-change, structure,
// scroll and touch.
constexpr int kWindowEventMask = 6340900;

std::shared_ptr<WindowRegistry> registry_of(const WindowRecord& record) { return record.registry.lock(); }

// Drops the result of dispatch, so a listener can't prevent anything raised this way;
// request_close calls dispatch itself because it needs the answer. Once the registry is gone the
// event is lost without an error.
void raise(WindowRecord& record, const WindowEvent& event) {
  if (auto registry = registry_of(record)) registry->dispatch(record, event);
}

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  // Asked at run time, since one GDK build can hold several backends and the support compiled in
  // doesn't tell which one is in use.
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

// --- state tracking ---

void refresh_geometry(WindowRecord& r) {
  int x = 0, y = 0, ox = 0, oy = 0, w = 0, h = 0;
  gtk_window_get_position(r.window, &x, &y);
  // Before the widget is realized there is no GDK window, and the outer position stays 0, 0 until
  // a later configure event.
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(r.window)))
    gdk_window_get_root_origin(gdk_window, &ox, &oy);
  gtk_window_get_size(r.window, &w, &h);
  r.update_state(
      [&](WindowSnapshot& s) { s.x = x, s.y = y, s.outer_x = ox, s.outer_y = oy, s.width = w, s.height = h; });
}

// Returning FALSE lets the other configure handlers of the window run; TRUE would end the emission
// here.
gboolean track_configure(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  refresh_geometry(*static_cast<WindowRecord*>(data));
  return FALSE;
}

gboolean track_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  const auto changed = event->changed_mask;
  const auto now = event->new_window_state;
  r.update_state([&](WindowSnapshot& s) {
    // Each flag is written only when its own bit changed. With changed_mask holding just MAXIMIZED
    // and new_window_state holding MAXIMIZED and ABOVE, maximized becomes true and the other three
    // keep their values.
    if (changed & GDK_WINDOW_STATE_ICONIFIED) s.minimized = now & GDK_WINDOW_STATE_ICONIFIED;
    if (changed & GDK_WINDOW_STATE_MAXIMIZED) s.maximized = now & GDK_WINDOW_STATE_MAXIMIZED;
    if (changed & GDK_WINDOW_STATE_ABOVE) s.kept_above = now & GDK_WINDOW_STATE_ABOVE;
    if (changed & GDK_WINDOW_STATE_FULLSCREEN) s.fullscreen = now & GDK_WINDOW_STATE_FULLSCREEN;
  });
  return FALSE;
}

void track_scale(GObject*, GParamSpec*, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(r.window));
  r.update_state([&](WindowSnapshot& s) { s.scale_factor = scale; });
}

// --- window events ---

double scale_of(const WindowRecord& r) { return gtk_widget_get_scale_factor(GTK_WIDGET(r.window)); }

// Takes logical pixels and converts all four values with one reading of the scale, so both events
// agree. Listeners get Moved before Resized, even when only one of the two changed.
void raise_moved_resized(WindowRecord& r, int x, int y, int w, int h) {
  const double scale = scale_of(r);
  raise(r, window_event::Moved{physical_position(x, scale), physical_position(y, scale)});
  raise(r, window_event::Resized{physical_size(w, scale), physical_size(h, scale)});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  if (auto registry = registry_of(r)) request_close(*registry, r);
  // GTK never destroys the window by itself.
  return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  int x = event->x, y = event->y;
  // The root origin replaces the event's coordinates, which remain only as the fallback without a
  // GDK window.
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_get_root_origin(gdk_window, &x, &y);
  int w = event->width, h = event->height;
  // On Wayland the GDK window also holds the shadow and the header bar GTK
  // draws itself; pages get the window's own size, as on X11.
  if (on_wayland(widget)) gtk_window_get_size(r.window, &w, &h);
  raise_moved_resized(r, x, y, w, h);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  // Focus, tiling or fullscreen changes alone raise nothing here. Minimizing and maximizing report
  // the geometry read from GTK, because this event carries none.
  if (!(event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))) return FALSE;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(r.window, &x, &y);
  gtk_window_get_size(r.window, &w, &h);
  raise_moved_resized(r, x, y, w, h);
  return FALSE;
}

// Serves both focus signals, with event->in telling them apart. The snapshot is updated first, so
// a listener that reads it during Focused finds the new value.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  const bool in = event->in;
  r.update_state([&](WindowSnapshot& s) { s.focused = in; });
  raise(r, window_event::Focused{in});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* r = static_cast<WindowRecord*>(data);
  // Both are locked up front: the application is still needed after the record is gone, and r->app
  // can't be read then.
  auto app = r->app.lock();
  auto registry = registry_of(*r);
  if (!app || !registry) return;
  // Raised while the record is still in the table, so listeners can be reached. The handlers go
  // next, because remove frees the record they point to; handlers connected with other data, such
  // as the state keeper's, stay.
  raise(*r, window_event::Destroyed{});
  g_signal_handlers_disconnect_by_data(r->window, r);
  // remove returns true for the last window, and only then is an exit requested. It has no exit
  // code, unlike an explicit exit.
  if (registry->remove(r->id)) app->request_exit(std::nullopt);
}

void on_commit(GtkIMContext*, const char* text, gpointer data) noexcept {
  raise(*static_cast<WindowRecord*>(data), window_event::InputText{text ? text : ""});
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  // The filter's answer is ignored: a key it turns into text arrives through on_commit and is
  // still passed on as a key.
  if (r.im_context) gtk_im_context_filter_keypress(r.im_context, event);
  // The key still goes on to the focused web view.
  return FALSE;
}

// Runs ahead of GTK's own drawing, which FALSE lets continue, so this paints beneath the content.
// Without a configured background the area becomes fully transparent.
gboolean on_draw_transparent(GtkWidget* widget, cairo_t* cr, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  GtkAllocation area;
  gtk_widget_get_allocation(child ? child : widget, &area);
  Rgba c = r.background.value_or(Rgba{0, 0, 0, 0});
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  // SOURCE replaces the pixels, alpha included; with OVER, a colour of alpha 0 would leave the old
  // content in place. OVER is set again for whatever draws next with this context.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return FALSE;
}

// --- border resizing ---

std::optional<ResizeEdge> edge_under(WindowRecord& r, double root_x, double root_y) {
  // The rectangle and the pointer are both in root coordinates, so they can be compared directly.
  // The border width grows with the scale factor.
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(r.window, &x, &y);
  gtk_window_get_size(r.window, &w, &h);
  return resize_edge(Rect{double(x), double(y), double(w), double(h)}, root_x, root_y, kResizeBorder * scale_of(r));
}

bool maximized(WindowRecord& r) { return gtk_window_is_maximized(r.window); }

gboolean on_border_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  if (gtk_window_get_decorated(r.window) || !gtk_window_get_resizable(r.window) || maximized(r)) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  // Looked up on every motion, also with no edge under the pointer, so that leaving the border
  // replaces the resize cursor.
  auto name = resize_cursor(edge_under(r, event->x_root, event->y_root));
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), std::string(name).c_str());
  gdk_window_set_cursor(gdk_window, cursor);
  // The GDK window holds its own reference. A cursor name the theme lacks gives null, which resets
  // the window to the default cursor.
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

// Wider than the test in on_border_motion: a decorated window on Wayland can be resized from here
// too, though its cursor isn't set there.
bool may_border_resize(WindowRecord& r) {
  if (!gtk_window_get_resizable(r.window) || maximized(r)) return false;
  return !gtk_window_get_decorated(r.window) || on_wayland(GTK_WIDGET(r.window));
}

gboolean on_border_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  if (event->button != 1 || !may_border_resize(r)) return FALSE;
  auto edge = edge_under(r, event->x_root, event->y_root);
  if (!edge) return FALSE;
  // The cast needs ResizeEdge to have the same numeric values as GdkWindowEdge. From here the
  // window manager or compositor runs the drag.
  gtk_window_begin_resize_drag(r.window, static_cast<GdkWindowEdge>(*edge), 1, int(event->x_root), int(event->y_root),
                               event->time);
  return TRUE;
}

gboolean on_border_touch(GtkWidget*, GdkEventTouch* event, gpointer data) noexcept {
  auto& r = *static_cast<WindowRecord*>(data);
  // Only the start of a touch can begin a drag; its updates and end pass through. A touch has no
  // button, so the drag is started as button 1.
  if (event->type != GDK_TOUCH_BEGIN || !may_border_resize(r)) return FALSE;
  auto edge = edge_under(r, event->x_root, event->y_root);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(r.window, static_cast<GdkWindowEdge>(*edge), 1, int(event->x_root), int(event->y_root),
                               event->time);
  return TRUE;
}

gboolean wire_events(gpointer data) noexcept {
  auto* r = static_cast<WindowRecord*>(data);
  // Makes a second queued run harmless: connecting twice would raise every event twice.
  if (r->events_wired) return G_SOURCE_REMOVE;
  r->events_wired = true;
  GtkWidget* w = GTK_WIDGET(r->window);
  gtk_widget_add_events(w, kWindowEventMask);
  g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_border_motion), r);
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_border_press), r);
  g_signal_connect(w, "touch-event", G_CALLBACK(on_border_touch), r);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), r);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), r);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus), r);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus), r);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), r);
  // Cursor moves, enters, leaves, clicks and scrolls are not reported: the
  // window has cursor-move events disabled.
  r->im_context = gtk_im_context_simple_new();
  // Needs the window to be realized for a real client window, one reason the wiring waits for the
  // main loop.
  gtk_im_context_set_client_window(r->im_context, gtk_widget_get_window(w));
  gtk_im_context_focus_in(r->im_context);
  g_signal_connect(r->im_context, "commit", G_CALLBACK(on_commit), r);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), r);
  g_signal_connect(w, "key-release-event", G_CALLBACK(on_key), r);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_state), r);
  if (r->config.transparent) g_signal_connect(w, "draw", G_CALLBACK(on_draw_transparent), r);
  return G_SOURCE_REMOVE;
}

}  // namespace

void track_window_state(WindowRecord& record) {
  GtkWidget* w = GTK_WIDGET(record.window);
  g_signal_connect(w, "configure-event", G_CALLBACK(track_configure), &record);
  g_signal_connect(w, "window-state-event", G_CALLBACK(track_state), &record);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(track_scale), &record);
  // Fills the snapshot at once, so it holds a geometry before the first configure event.
  refresh_geometry(record);
}

void queue_event_wiring(WindowRecord& record) {
  // Queued ahead of every operation and window-manager request that could
  // destroy the window, so the record is alive when it runs.
  g_idle_add_full(G_PRIORITY_DEFAULT, wire_events, &record, nullptr);
}

void request_close(WindowRegistry& registry, WindowRecord& record) {
  // True means a listener prevented the close, and the window and its dialogs are left alone.
  if (registry.dispatch(record, window_event::CloseRequested{})) return;
  close_dialogs_then(registry, record.id, destroy_window);
}

void destroy_window(WindowRecord& record) {
  // A close right after a resize keeps the new size.
  save_window_state(record);
  if (record.webview) destroy_webview(*record.webview);
  // Emits "destroy" before returning, and on_destroy may then free the record, so nothing after
  // this line may use it.
  gtk_widget_destroy(GTK_WIDGET(record.window));
}

}  // namespace mv::window
