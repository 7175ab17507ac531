#include "window/dialog_closer.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/stderr_line.hpp"
#include "window/window_signals.hpp"

namespace mv::window {
namespace {

// How often a close waiting for dialogs looks again.
constexpr unsigned kPollMs = 20;
constexpr const char* kClosingKey = "mv-closing-with-window";

std::vector<GtkWindow*> registered_windows(WindowRegistry& registry) {
  std::vector<GtkWindow*> out;
  for (WindowRecord* record : registry.records()) out.push_back(record->window);
  return out;
}

// Whether `candidate` belongs to `window`: transient for it, directly or
// through another dialog, or for no window at all (then it belongs to the
// whole client, and goes with any of its windows).
bool belongs_to(GtkWindow* candidate, GtkWindow* window) {
  GtkWindow* parent = gtk_window_get_transient_for(candidate);
  if (!parent) return true;
  for (; parent; parent = gtk_window_get_transient_for(parent))
    if (parent == window) return true;
  return false;
}

// The open dialogs and popup menus of `window`.
std::vector<GtkWindow*> dialogs_of(WindowRegistry& registry, GtkWindow* window) {
  const auto ours = registered_windows(registry);
  std::vector<GtkWindow*> out;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* candidate = GTK_WINDOW(l->data);
    if (std::find(ours.begin(), ours.end(), candidate) != ours.end()) continue;
    if (!gtk_widget_get_visible(GTK_WIDGET(candidate))) continue;
    // A popup window is a menu, a tooltip or an input method's list: only an
    // open menu holds a grab.
    if (gtk_window_get_window_type(candidate) == GTK_WINDOW_POPUP) {
      if (GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(candidate)))) out.push_back(candidate);
      continue;
    }
    if (belongs_to(candidate, window)) out.push_back(candidate);
  }
  g_list_free(toplevels);
  return out;
}

// A grab held by a widget outside `window` keeps the window from its input.
bool grabbed_away(GtkWindow* window) {
  GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window));
  return grab && gtk_widget_get_toplevel(grab) != GTK_WIDGET(window);
}

void ask_to_close(GtkWindow* dialog) {
  g_object_set_data(G_OBJECT(dialog), kClosingKey, GINT_TO_POINTER(1));
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(dialog));
  if (GTK_IS_MENU(child)) {
    gtk_menu_popdown(GTK_MENU(child));
    return;
  }
  // As the window manager's close button does: a dialog answers it with its
  // "delete event" response, which its owner takes as Cancel.
  gtk_window_close(dialog);
}

void force_closed(WindowRegistry& registry, GtkWindow* window) {
  for (GtkWindow* dialog : dialogs_of(registry, window)) {
    g_object_set_data(G_OBJECT(dialog), kClosingKey, GINT_TO_POINTER(1));
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }
  while (GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window))) {
    if (gtk_widget_get_toplevel(grab) == GTK_WIDGET(window)) break;
    gtk_grab_remove(grab);
  }
}

struct PendingClose {
  std::weak_ptr<WindowRegistry> registry;
  std::uint32_t id;
  std::function<void(WindowRecord&)> then;
  gint64 deadline;  // monotonic time after which what is left is destroyed
};

gboolean poll_pending(gpointer data) noexcept {
  auto* pending = static_cast<PendingClose*>(data);
  try {
    auto registry = pending->registry.lock();
    WindowRecord* record = registry ? registry->find(pending->id) : nullptr;
    if (!record) return G_SOURCE_REMOVE;
    const bool past_grace = g_get_monotonic_time() >= pending->deadline;
    if (past_grace) force_closed(*registry, record->window);
    auto left = dialogs_of(*registry, record->window);
    if (!left.empty() || grabbed_away(record->window)) {
      // Dialogs that opened since the last look are asked as well.
      for (GtkWindow* dialog : left) ask_to_close(dialog);
      return G_SOURCE_CONTINUE;
    }
    pending->then(*record);
  } catch (...) {
    report_callback_failure("dialog_closer poll_pending");
  }
  return G_SOURCE_REMOVE;
}

// A window by its registry and id: the record itself may be gone by the
// time the main loop comes back to it.
struct CloseTarget {
  std::weak_ptr<WindowRegistry> registry;
  std::uint32_t id;
};

gboolean deliver_close(gpointer data) noexcept {
  auto* target = static_cast<CloseTarget*>(data);
  try {
    if (auto registry = target->registry.lock())
      if (WindowRecord* record = registry->find(target->id)) request_close(*registry, *record);
  } catch (...) {
    report_callback_failure("dialog_closer deliver_close");
  }
  return G_SOURCE_REMOVE;
}

// The registered window a delete event is for, if any.
WindowRecord* window_of(WindowRegistry& registry, GdkEvent* event) {
  GtkWidget* widget = gtk_get_event_widget(event);
  GtkWidget* toplevel = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  for (WindowRecord* record : registry.records())
    if (toplevel && GTK_WIDGET(record->window) == toplevel) return record;
  return nullptr;
}

void on_gdk_event(GdkEvent* event, gpointer data) noexcept {
  try {
    // Every event of the client passes here: only a delete event is looked at.
    auto registry = event->type == GDK_DELETE ? static_cast<std::weak_ptr<WindowRegistry>*>(data)->lock() : nullptr;
    WindowRecord* record = registry ? window_of(*registry, event) : nullptr;
    // The toolkit would drop this request; it becomes the window's own close
    // request instead, outside this event's handling.
    if (record && grabbed_away(record->window)) {
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver_close, new CloseTarget{registry, record->id},
                      [](gpointer p) { delete static_cast<CloseTarget*>(p); });
      return;
    }
  } catch (...) {
    report_callback_failure("dialog_closer on_gdk_event");
  }
  gtk_main_do_event(event);
}

}  // namespace

void close_dialogs_then(WindowRegistry& registry, std::uint32_t id, std::function<void(WindowRecord&)> then) {
  WindowRecord* record = registry.find(id);
  if (!record) return;
  auto dialogs = dialogs_of(registry, record->window);
  if (dialogs.empty() && !grabbed_away(record->window)) return then(*record);
  for (GtkWindow* dialog : dialogs) ask_to_close(dialog);
  auto* pending = new PendingClose{registry.weak_from_this(), id, std::move(then),
                                   g_get_monotonic_time() + gint64(kDialogGraceMs) * 1000};
  g_timeout_add_full(G_PRIORITY_LOW, kPollMs, poll_pending, pending,
                     [](gpointer p) { delete static_cast<PendingClose*>(p); });
}

bool closing_with_its_window(GtkWindow* dialog) { return g_object_get_data(G_OBJECT(dialog), kClosingKey) != nullptr; }

void deliver_close_requests_past_dialogs(std::weak_ptr<WindowRegistry> registry) {
  // The toolkit's own handler gets every event this one does not take.
  gdk_event_handler_set(on_gdk_event, new std::weak_ptr<WindowRegistry>(std::move(registry)), nullptr);
}

}  // namespace mv::window
