// Input handling of the web view: side mouse buttons and drag and drop.
#include "webview/webview.hpp"

#include "core/stderr_line.hpp"

namespace mv::webview {
namespace {

// The uri-list target of the engine's drop target list.
constexpr guint kUriListTargetInfo = 2;

// Overload for signal handlers: their data pointer is the record given at connection time, so
// unlike the lookup by view it has no null case.
WebviewRecord& record_of(gpointer data) { return *static_cast<WebviewRecord*>(data); }

// --- side buttons ---

gboolean on_side_button(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  auto& r = record_of(data);
  // Buttons without a DOM counterpart stay with the engine.
  if (!dom_button(event->button)) return FALSE;
  // Double and triple clicks arrive as extra press events; the plain press
  // already produced the mousedown.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  guint clicks = 0;
  SideButtonEvent e;
  e.press = event->type == GDK_BUTTON_PRESS;
  e.gdk_button = event->button;
  e.x = event->x;
  e.y = event->y;
  // Falls back to a single click when the event carries no count.
  e.click_count = gdk_event_get_click_count(reinterpret_cast<GdkEvent*>(event), &clicks) ? int(clicks) : 1;
  e.primary = event->state & GDK_BUTTON1_MASK;
  // GDK numbers the middle button 2 and the right button 3, so secondary reads the BUTTON3 mask
  // and middle the BUTTON2 mask.
  e.secondary = event->state & GDK_BUTTON3_MASK;
  e.middle = event->state & GDK_BUTTON2_MASK;
  e.ctrl = event->state & GDK_CONTROL_MASK;
  e.super = event->state & GDK_SUPER_MASK;
  e.shift = event->state & GDK_SHIFT_MASK;
  e.alt = event->state & GDK_MOD1_MASK;
  // Recorded before the script is built, so that the mask passed to it takes this press or release
  // into account.
  r.side_buttons.record(e);
  at_c_boundary("webview_input on_side_button", [&] {
    std::string script = side_button_script(e, r.side_buttons.mask());
    if (r.view)
      webkit_web_view_evaluate_javascript(r.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  // Handled: the engine must not go back or forward in history.
  return TRUE;
}

// --- drag and drop ---

bool report(WebviewRecord& r, const DragReport& drag) {
  const PageEventSink* sink = r.events.get();
  if (sink && sink->emit) {
    PageEvent event = page_event_for(drag);
    sink->emit(r.label, event.name, event.payload);
  }
  // True even when no sink took the event, because `on_drag_drop` returns it to GTK as "handled".
  return true;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) noexcept {
  auto& r = record_of(data);
  at_c_boundary("webview_input on_drag_motion", [&] {
    if (auto over = r.drag.motion({double(x), double(y)})) report(r, *over);
  });
  // FALSE lets the engine's own motion handling run as well.
  return FALSE;
}

void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint info, guint,
                  gpointer data) noexcept {
  auto& r = record_of(data);
  // Data for other targets is not a file list and must not touch the drag state.
  if (info != kUriListTargetInfo) return;
  at_c_boundary("webview_input on_drag_data", [&] {
    std::vector<std::string> paths;
    // GTK returns a null-terminated array that the caller frees, or null when there are no URIs;
    // then an empty path list is still reported.
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u; ++u) paths.push_back(path_from_uri(*u));
      g_strfreev(uris);
    }
    report(r, r.drag.data_received(std::move(paths)));
  });
}

struct LeaveCheck {
  GtkWidget* view;  // a weak pointer: the record goes with its view
  WebviewRecord* record;
};

// Runs once. A null `view` means the widget was finalized while this waited, and then the record
// pointer must not be used.
gboolean on_leave_idle(gpointer data) noexcept {
  auto* check = static_cast<LeaveCheck*>(data);
  if (!check->view) return G_SOURCE_REMOVE;
  at_c_boundary("webview_input on_leave_idle", [&] {
    if (auto leave = check->record->drag.leave_idle()) report(*check->record, *leave);
  });
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source goes away, whether or not it ran. The weak pointer is
// removed before the delete, or GLib could write into freed memory.
void free_leave_check(gpointer data) noexcept {
  auto* check = static_cast<LeaveCheck*>(data);
  if (check->view) g_object_remove_weak_pointer(G_OBJECT(check->view), reinterpret_cast<gpointer*>(&check->view));
  delete check;
}

// GTK sends "drag-leave" before "drag-drop" too, so a leave alone does not show that the drag was
// abandoned. The check waits for idle, when a drop has had its chance to change the drag state.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) noexcept {
  auto& r = record_of(data);
  if (!r.drag.leave()) return;
  auto* check = new LeaveCheck{widget, &r};
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&check->view));
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_leave_idle, check, free_leave_check);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) noexcept {
  auto& r = record_of(data);
  try {
    auto drop = r.drag.drop();
    // With no drop to report, FALSE leaves it to the engine.
    if (!drop) return FALSE;
    // Tells the drag source that the drop succeeded before the page hears of it.
    gdk_drop_finish(context, TRUE, time);
    // Handled, so the engine does not open the dropped files.
    return report(r, *drop);
  } catch (...) {
    report_callback_failure("webview_input on_drag_drop");
  }
  return FALSE;
}

}  // namespace

// The connections live in the record, so `destroy_webview` cuts them before the widget goes.
void connect_side_buttons(WebviewRecord& record) {
  GtkWidget* view = GTK_WIDGET(record.view);
  gtk_widget_add_events(view, GDK_BUTTON1_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  for (const char* signal : {"button-press-event", "button-release-event"})
    record.connections.emplace_back(view, signal, G_CALLBACK(on_side_button), &record);
}

void connect_drag_and_drop(WebviewRecord& record) {
  auto& connections = record.connections;
  connections.emplace_back(record.view, "drag-data-received", G_CALLBACK(on_drag_data), &record);
  connections.emplace_back(record.view, "drag-motion", G_CALLBACK(on_drag_motion), &record);
  connections.emplace_back(record.view, "drag-drop", G_CALLBACK(on_drag_drop), &record);
  connections.emplace_back(record.view, "drag-leave", G_CALLBACK(on_drag_leave), &record);
}

}  // namespace mv::webview
