// Applies queued window operations to the GTK window, on the main thread.
#include "window/logic/pixels.hpp"
#include "window/window_attributes.hpp"
#include "window/window_registry.hpp"
#include "window/window_signals.hpp"

namespace mv::window {
namespace {

// Starts a window-manager move from where the pointer is now, as if button 1 had been pressed
// there. Without a seat or a pointer nothing happens.
void start_drag(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

void set_cursor_icon(GtkWindow* window, const std::string& name) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no GDK window until the widget is realized, so a cursor asked for earlier is dropped
  // rather than remembered.
  if (!gdk_window) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(GTK_WIDGET(window)), name.c_str());
  // A name the cursor theme does not know gives a null cursor, and the window then uses its
  // parent's. GDK keeps its own reference, so ours is released afterwards.
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor) g_object_unref(cursor);
}

void set_cursor_position(GtkWindow* window, double x, double y) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk_window || !pointer) return;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdk_window, &ox, &oy);
  // `x` and `y` count from the window's origin while the warp wants root coordinates: with the
  // origin at 100, 50 a request for 10, 20 moves the pointer to 110, 70.
  gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(window)), ox + round_to_i32(x), oy + round_to_i32(y));
}

void set_ignore_cursor_events(GtkWindow* window, bool ignore) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return;
  if (ignore) {
    // Input is cut down to a single pixel in the top left corner, so clicks elsewhere fall through
    // to what lies beneath. What is drawn does not change.
    cairo_rectangle_int_t rect{0, 0, 1, 1};
    cairo_region_t* region = cairo_region_create_rectangle(&rect);
    gdk_window_input_shape_combine_region(gdk_window, region, 0, 0);
    cairo_region_destroy(region);
  } else {
    // A null region lifts the restriction and the whole window takes input again.
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

// `monitor` counts only when entering fullscreen; leaving ignores it.
void set_fullscreen(GtkWindow* window, const window_op::SetFullscreen& op) {
  if (!op.fullscreen) {
    gtk_window_unfullscreen(window);
  } else if (op.monitor) {
    gtk_window_fullscreen_on_monitor(window, gdk_screen_get_default(), *op.monitor);
  } else {
    gtk_window_fullscreen(window);
  }
}

// The visitor with one overload for each alternative of `WindowOperation`, so a new operation does
// not compile until it is handled here. Overloads that also change the snapshot do so after the
// GTK call, under the record's state mutex.
struct Apply {
  WindowRecord& r;
  GtkWindow* w() const { return r.window; }

  void operator()(const window_op::Move& op) const { gtk_window_move(w(), round_to_i32(op.x), round_to_i32(op.y)); }
  void operator()(const window_op::Resize& op) const {
    gtk_window_resize(w(), round_to_i32(op.width), round_to_i32(op.height));
  }
  // The four limits replace the earlier ones as a set: a bound left empty is not carried over from
  // a previous call.
  void operator()(const window_op::SetSizeConstraints& op) const {
    apply_size_hints(w(), {op.min_width, op.min_height, op.max_width, op.max_height});
  }
  void operator()(const window_op::SetVisible& op) const {
    if (op.visible)
      gtk_widget_show_all(GTK_WIDGET(w()));
    else
      gtk_widget_hide(GTK_WIDGET(w()));
    r.update_state([&](WindowSnapshot& s) { s.visible = op.visible; });
  }
  void operator()(const window_op::Focus&) const { gtk_window_present_with_time(w(), 0); }
  void operator()(const window_op::SetResizable& op) const {
    gtk_window_set_resizable(w(), op.resizable);
    // `SetMaximized` reads this value to know what to restore, so it has to follow every change
    // made here.
    r.update_state([&](WindowSnapshot& s) { s.resizable = op.resizable; });
  }
  void operator()(const window_op::SetClosable& op) const {
    gtk_window_set_deletable(w(), op.closable);
    r.update_state([&](WindowSnapshot& s) { s.closable = op.closable; });
  }
  void operator()(const window_op::SetMinimized& op) const {
    if (op.minimized)
      gtk_window_iconify(w());
    else
      gtk_window_deiconify(w());
  }
  // Maximizing takes several runs of the main loop and is not finished when this returns;
  // unmaximizing is asked for directly. The idle priority is lower than that of the queue's own
  // source, so operations already waiting to be drained go first.
  void operator()(const window_op::SetMaximized& op) const {
    if (op.maximized)
      schedule_maximize(w(), r.snapshot().resizable, G_PRIORITY_DEFAULT_IDLE);
    else
      gtk_window_unmaximize(w());
  }
  void operator()(const window_op::StartDrag&) const { start_drag(w()); }
  void operator()(const window_op::SetFullscreen& op) const { set_fullscreen(w(), op); }
  void operator()(const window_op::SetDecorations& op) const {
    gtk_window_set_decorated(w(), op.decorations);
    r.update_state([&](WindowSnapshot& s) { s.decorated = op.decorations; });
  }
  void operator()(const window_op::SetKeepBelow& op) const { gtk_window_set_keep_below(w(), op.below); }
  void operator()(const window_op::SetKeepAbove& op) const { gtk_window_set_keep_above(w(), op.above); }
  void operator()(const window_op::SetIcon& op) const { set_icon_rgba(w(), op.rgba, op.width, op.height); }
  void operator()(const window_op::RequestAttention& op) const { gtk_window_set_urgency_hint(w(), op.urgent); }
  void operator()(const window_op::SetSkipTaskbar& op) const { set_skip_taskbar(w(), op.skip); }
  void operator()(const window_op::SetCursorIcon& op) const { set_cursor_icon(w(), op.name); }
  void operator()(const window_op::SetCursorPosition& op) const { set_cursor_position(w(), op.x, op.y); }
  void operator()(const window_op::SetIgnoreCursorEvents& op) const { set_ignore_cursor_events(w(), op.ignore); }
  void operator()(const window_op::SetVisibleOnAllWorkspaces& op) const {
    if (op.visible)
      gtk_window_stick(w());
    else
      gtk_window_unstick(w());
  }
  void operator()(const window_op::SetBackgroundColor& op) const { set_background_color(r, op.color); }
  void operator()(const window_op::SetTitle& op) const {
    gtk_window_set_title(w(), op.title.c_str());
    // On Wayland the title the player sees is the header bar's; GTK does not
    // pass the window's title on to a header bar inside another widget.
    if (r.header_bar) gtk_header_bar_set_title(GTK_HEADER_BAR(r.header_bar), op.title.c_str());
  }
  // Closing goes through the registry (listeners may prevent it).
  void operator()(const window_op::Close&) const {}
  // The record can be gone once this returns, so nothing may use `r` after it.
  void operator()(const window_op::Destroy&) const { destroy_window(r); }
};

}  // namespace

// Runs on the main thread from the registry's drain, which handles `Close` itself before it gets
// here.
void apply_operation(WindowRecord& record, const WindowOperation& op) { std::visit(Apply{record}, op); }

}  // namespace mv::window
