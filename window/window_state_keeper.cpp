#include "window/window_state_keeper.hpp"

#include <glib/gstdio.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/data_directory.hpp"
#include "core/data_file.hpp"
#include "core/stderr_line.hpp"
#include "webview/webview.hpp"
#include "window/logic/size_hints.hpp"
#include "window/logic/window_state.hpp"

namespace mv::window {
namespace {

constexpr const char* kStateFile = "window-state";
constexpr const char* kKeeperKey = "mv-window-state-keeper";
constexpr int kNotNormal =
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED;

void warn(const std::string& what, const std::string& path, const char* reason) {
  write_stderr_line(what + " " + path + ": " + (reason ? reason : "unknown error"));
}

bool positions_known(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

std::vector<MonitorArea> current_monitors(GdkDisplay* display) {
  std::vector<MonitorArea> monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    monitors.push_back({r.x, r.y, r.width, r.height});
  }
  return monitors;
}

// How long the window's geometry must stay put before it counts as the
// normal one. Window managers may send the new size of a window they
// maximise or make fullscreen before they tell it about the new state; a
// state change within this time drops the size.
constexpr guint kSettleMs = 150;

// What is followed of one window and written when it closes.
struct Keeper {
  Keeper() = default;
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() {
    if (settle_source) g_source_remove(settle_source);
  }

  std::string path;
  GtkWindow* window = nullptr;
  bool positions = false;
  SavedWindowState state;  // the normal geometry, and the flags
  bool page_fullscreen = false;
  guint settle_source = 0;
  gulong map_handler = 0;
  bool saved = false;

  bool normal_now() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window && !(gdk_window_get_state(gdk_window) & kNotNormal);
  }

  void take_geometry() {
    gtk_window_get_size(window, &state.width, &state.height);
    if (!positions) return;
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    state.x = x;
    state.y = y;
  }

  void cancel_settle() {
    if (settle_source) g_source_remove(settle_source);
    settle_source = 0;
  }

  void save() {
    if (saved) return;
    saved = true;
    cancel_settle();
    if (normal_now()) take_geometry();
    const std::string text = serialize_window_state(state);
    GError* error = nullptr;
    // A new file renamed over the old one: a crash mid-write leaves the
    // previous state, and whatever stood at the name (a FIFO, a link to a
    // device) is replaced, never written through.
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error)) {
      warn("could not save the window state to", path, error ? error->message : nullptr);
      g_clear_error(&error);
    }
  }
};

gboolean settled(gpointer data) noexcept {
  auto* k = static_cast<Keeper*>(data);
  k->settle_source = 0;
  if (k->normal_now()) k->take_geometry();
  return G_SOURCE_REMOVE;
}

void settle_later(Keeper* k) {
  k->cancel_settle();
  k->settle_source = g_timeout_add(kSettleMs, settled, k);
}

Keeper* keeper_of(GtkWindow* window) {
  auto* held = static_cast<std::shared_ptr<Keeper>*>(g_object_get_data(G_OBJECT(window), kKeeperKey));
  return held ? held->get() : nullptr;
}

std::optional<SavedWindowState> load(const std::string& path) {
  // Anything but a small regular file counts as a damaged state: the next
  // save renames a new file over it.
  auto text = read_data_file(path, kDataFileLimit);
  if (!text) {
    warn("ignoring the saved window state in", path, text.error().c_str());
    return std::nullopt;
  }
  // No file yet is the first start.
  if (!*text) return std::nullopt;
  auto state = parse_window_state(**text);
  if (!state) {
    warn("ignoring the saved window state in", path, state.error().c_str());
    return std::nullopt;
  }
  return *state;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* k = static_cast<Keeper*>(data);
  if (k->normal_now()) settle_later(k);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto* k = static_cast<Keeper*>(data);
  const auto now = event->new_window_state;
  if (!(event->changed_mask & kNotNormal)) return FALSE;
  // A size seen just before the window left its normal state is not the
  // normal size; one seen after it came back is.
  if (now & kNotNormal)
    k->cancel_settle();
  else
    settle_later(k);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) k->state.maximized = now & GDK_WINDOW_STATE_MAXIMIZED;
  // Fullscreen the page asked for is not the player's; leaving fullscreen,
  // whoever asked, is.
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    const bool fullscreen = now & GDK_WINDOW_STATE_FULLSCREEN;
    if (!fullscreen || !k->page_fullscreen) k->state.fullscreen = fullscreen;
  }
  return FALSE;
}

// Maximised and fullscreen are applied once the window is shown at its
// normal size and place, so that the window manager has them to return to.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  auto* k = static_cast<Keeper*>(data);
  g_signal_handler_disconnect(widget, k->map_handler);
  k->map_handler = 0;
  if (k->state.maximized) gtk_window_maximize(k->window);
  if (k->state.fullscreen) gtk_window_fullscreen(k->window);
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer) noexcept {
  if (Keeper* k = keeper_of(GTK_WINDOW(widget))) k->save();
}

gboolean on_page_enter_fullscreen(WebKitWebView*, gpointer data) noexcept {
  static_cast<Keeper*>(data)->page_fullscreen = true;
  return FALSE;  // the engine's default makes the window fullscreen
}

gboolean on_page_leave_fullscreen(WebKitWebView*, gpointer data) noexcept {
  static_cast<Keeper*>(data)->page_fullscreen = false;
  return FALSE;
}

std::optional<std::string> state_path(const AppHandle& app, const WindowConfig& config) {
  auto dir = window_data_directory(app->config().identifier, config);
  if (!dir) return std::nullopt;
  return (std::filesystem::path(*dir) / kStateFile).string();
}

}  // namespace

void restore_window_state(WindowRecord& record) {
  auto app = record.app.lock();
  if (!app || record.label != kMainWindowLabel) return;
  auto path = state_path(app, record.config);
  if (!path) return;
  GtkWidget* widget = GTK_WIDGET(record.window);

  auto keeper = std::make_shared<Keeper>();
  keeper->path = *path;
  keeper->window = record.window;
  keeper->positions = positions_known(widget);
  const InnerSize configured = initial_inner_size(record.config.width, record.config.height);
  keeper->state = {configured.width, configured.height, std::nullopt, std::nullopt, false, false};

  if (auto saved = load(*path)) {
    if (!keeper->positions) saved->x = saved->y = std::nullopt;
    if (fits_a_monitor(*saved, current_monitors(gtk_widget_get_display(widget)))) {
      gtk_window_resize(record.window, saved->width, saved->height);
      if (saved->x && saved->y) gtk_window_move(record.window, *saved->x, *saved->y);
      keeper->state = *saved;
    }
  }

  Keeper* k = keeper.get();
  if (k->state.maximized || k->state.fullscreen)
    k->map_handler = g_signal_connect(widget, "map-event", G_CALLBACK(on_first_map), k);
  g_object_set_data_full(G_OBJECT(record.window), kKeeperKey, new std::shared_ptr<Keeper>(keeper),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Keeper>*>(p); });
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), k);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_state), k);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), nullptr);
  // An explicit exit (the restart after an update) ends the program with the
  // window still open: save before the loop ends.
  app->add_listener([weak = std::weak_ptr<Keeper>(keeper)](const RunEvent& event) {
    auto* exit = std::get_if<run_event::ExitRequested>(&event);
    if (exit && exit->code)
      if (auto k = weak.lock()) k->save();
    return false;
  });
}

void save_window_state(WindowRecord& record) {
  if (Keeper* k = keeper_of(record.window)) k->save();
}

void follow_page_fullscreen(WindowRecord& record) {
  Keeper* k = keeper_of(record.window);
  if (!k || !record.webview || !record.webview->view) return;
  g_signal_connect(record.webview->view, "enter-fullscreen", G_CALLBACK(on_page_enter_fullscreen), k);
  g_signal_connect(record.webview->view, "leave-fullscreen", G_CALLBACK(on_page_leave_fullscreen), k);
}

}  // namespace mv::window
