/*
 * Turns a WindowConfig into a GTK window and a WindowRecord that the registry owns. build_window
 * creates the record first, and the later steps fill it: a title bar on Wayland, size and limits,
 * saved state, content box, then a snapshot of the window's state, which the portal's theme may
 * amend. The signal handlers get the record's address as their data, so it must stay in place
 * while the window can still emit signals.
 */
#include "window/main_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "core/default_icon.hpp"
#include "core/startup_trace.hpp"
#include "window/fullscreen_key.hpp"
#include "window/logic/game_mode.hpp"
#include "window/logic/pixels.hpp"
#include "window/logic/screen_fit.hpp"
#include "window/logic/size_hints.hpp"
#include "window/theme_query.hpp"
#include "window/window_attributes.hpp"
#include "window/window_signals.hpp"
#include "window/window_state_keeper.hpp"
#include "window/work_area.hpp"

namespace mv::window {
namespace {

// The colon splits the title bar: the menu goes on the left, the buttons on the right.
constexpr const char* kResizableLayout = "menu:minimize,maximize,close";
constexpr const char* kFixedLayout = "menu:minimize,close";

// A build with Wayland support can still run on X11, so the open display is checked as well.
bool wayland_display() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

void on_resizable_changed(GObject* window, GParamSpec*, gpointer data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  if (!record->header_bar) return;
  g_object_set(record->header_bar, "decoration-layout",
               gtk_window_get_resizable(GTK_WINDOW(window)) ? kResizableLayout : kFixedLayout, nullptr);
}

void add_header_bar(WindowRecord& record, const WindowConfig& config) {
  // A new GTK window is resizable, so the bar starts with the maximize button. Turning resizable
  // off later emits the notify that makes on_resizable_changed switch to kFixedLayout.
  GtkWidget* bar = GTK_WIDGET(g_object_new(GTK_TYPE_HEADER_BAR, "show-close-button", TRUE, "decoration-layout",
                                           kResizableLayout, "title", config.title.c_str(), nullptr));
  GtkWidget* box = gtk_event_box_new();
  // Puts the box's input window over the bar's, so mouse events there reach the box first.
  gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
  gtk_widget_set_visible(box, TRUE);
  gtk_widget_set_can_focus(box, FALSE);
  gtk_container_add(GTK_CONTAINER(box), bar);
  gtk_window_set_titlebar(record.window, box);
  record.header_bar = bar;
  // Sets header_bar to null when GTK disposes of the bar, which is what the check in
  // on_resizable_changed relies on.
  g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&record.header_bar));
  g_signal_connect(record.window, "notify::resizable", G_CALLBACK(on_resizable_changed), &record);
}

// Runs once: it lets the window take the keyboard, disconnects itself and clears the stored
// handler id, 0 being no valid id. Returning FALSE lets the normal drawing go on.
gboolean focus_on_first_draw(GtkWidget* widget, cairo_t*, gpointer data) noexcept {
  auto* record = static_cast<WindowRecord*>(data);
  gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
  g_signal_handler_disconnect(widget, record->focus_on_draw_handler);
  record->focus_on_draw_handler = 0;
  return FALSE;
}

void apply_visibility_and_stacking(GtkWindow* window, const WindowConfig& config) {
  gtk_widget_set_visible(GTK_WIDGET(window), config.visible);
  gtk_window_set_decorated(window, config.decorations);
  // Keep-below is requested only when the window is not kept above.
  if (config.always_on_bottom && !config.always_on_top) gtk_window_set_keep_below(window, TRUE);
  if (config.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
}

// The main window fills the screen of a game mode session.
bool fills_the_screen(const WindowConfig& config) {
  return config.label == kMainWindowLabel && game_mode_session([](const char* name) { return g_getenv(name); });
}

// Mostly copies the configuration; only the maximized flag is read from GTK. Fullscreen is passed
// in because game mode can turn it on when the configuration does not.
WindowSnapshot initial_state(const WindowConfig& config, GtkWindow* window, std::uint32_t id, int scale,
                             bool fullscreen) {
  WindowSnapshot s;
  s.label = config.label;
  s.id = id;
  s.maximized = gtk_window_is_maximized(window);
  s.minimized = false;
  s.kept_above = config.always_on_top;
  s.resizable = config.resizable;
  s.maximizable = config.maximizable;
  s.minimizable = config.minimizable;
  s.closable = config.closable;
  s.visible = config.visible;
  s.decorated = config.decorations;
  s.fullscreen = fullscreen;
  s.scale_factor = scale;
  s.theme = config.theme;
  return s;
}

}  // namespace

std::expected<WindowRecord*, std::string> build_window(const AppHandle& app, WindowRegistry& registry,
                                                       const WindowConfig& config) {
  GApplication* application = g_application_get_default();
  // The only error return, taken before anything is created, so a failed call leaves no window or
  // record behind.
  if (!application || !GTK_IS_APPLICATION(application)) return std::unexpected("no GTK application is running");

  // 1. The window.
  auto* window = GTK_WINDOW(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", application, "accept-focus",
                                         gboolean(config.focus && config.focusable), nullptr));
  // On the heap from the start because add_header_bar gives GTK pointers into the record; moving
  // the unique_ptr into the registry does not move the record itself.
  auto owned = std::make_unique<WindowRecord>();
  owned->app = app;
  owned->label = config.label;
  owned->window = window;
  owned->config = config;
  // GTK gives a nonzero id only to a window that belongs to an application, which the property set
  // at creation ensures.
  owned->id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window));
  startup_mark("window object");
  // 2. Client-side title bar on Wayland only.
  if (wayland_display()) add_header_bar(*owned, config);
  // 3. Into the table of open windows.
  WindowRecord& record = registry.insert(std::move(owned));
  // 4. Inner size.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  // Fitted to the screen it opens on, whatever its scale; in game mode the
  // whole screen, so that it fills it even where no window manager obeys
  // the fullscreen request.
  const bool game_mode = fills_the_screen(config);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const InnerSize configured = initial_inner_size(config.width, config.height);
  const FittedSize fitted = game_mode ? fill_screen(configured, size_limits(config), opening_screen(display))
                                      : fit_to_work_area(configured, size_limits(config), opening_work_area(display));
  // The same fit also supplies the limits for step 7.
  const InnerSize size = fitted.size;
  gtk_window_set_default_size(window, 1, 1);
  // A resize made before the first show overrides the default size, so the window does not open at
  // 1 by 1.
  gtk_window_resize(window, size.width, size.height);
  // 5, 6.
  if (config.maximized) {
    // Resizable is handed over here instead of being set at once. G_PRIORITY_HIGH_IDLE (100) comes
    // ahead of GTK's redraw priority (120).
    schedule_maximize(window, config.resizable, G_PRIORITY_HIGH_IDLE);
  } else {
    gtk_window_set_resizable(window, config.resizable);
  }
  gtk_window_set_deletable(window, config.closable);
  // 7. Size limits.
  apply_size_hints(window, fitted.limits);
  // 8. Position, when both coordinates are given.
  if (config.x && config.y) gtk_window_move(window, round_to_i32(*config.x), round_to_i32(*config.y));
  // The player's last size, position and state, when they still fit. Game
  // mode neither uses nor overwrites those of the desktop.
  if (!game_mode) restore_window_state(record);
  startup_mark("window size, state file");
  // 9. Transparency.
  if (config.transparent) {
    // A visual only takes effect on a window not yet realized, so this comes before the window is
    // shown below. Without an alpha visual the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  // 10, 11, 12, 13.
  record.content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A GtkWindow holds a single child, so the web view and the update bar are packed into this box.
  gtk_container_add(GTK_CONTAINER(window), record.content_box);
  gtk_window_set_title(window, config.title.c_str());
  const bool fullscreen = config.fullscreen || game_mode;
  if (fullscreen) gtk_window_fullscreen(window);
  apply_visibility_and_stacking(window, config);
  // Replaces the whole snapshot, so it must come before the theme update below, which would
  // otherwise be lost.
  record.state = initial_state(config, window, record.id, scale, fullscreen);
  startup_mark("window contents, title");
  // 14. The desktop's colour scheme.
  if (auto theme = query_portal_theme()) {
    // GtkSettings is shared, so this affects the other windows on the screen too. When the portal
    // gives no answer, the snapshot keeps config.theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(*theme == Theme::Dark),
                 nullptr);
    record.update_state([&](WindowSnapshot& s) { s.theme = *theme; });
  }
  startup_mark("desktop colour scheme");
  // 15, 16.
  if (config.visible)
    gtk_widget_show_all(GTK_WIDGET(window));
  else
    gtk_widget_hide(GTK_WIDGET(window));
  // Such a window was created refusing focus, so that opening it does not take the keyboard; the
  // first draw lifts that. Connecting after the show is early enough, as drawing waits for the
  // main loop. A window that is not focusable gets no handler and goes on refusing.
  if (config.focusable && !config.focus)
    record.focus_on_draw_handler = g_signal_connect(window, "draw", G_CALLBACK(focus_on_first_draw), &record);
  // 17, 18. Events and tracked state.
  queue_event_wiring(record);
  track_window_state(record);
  install_fullscreen_key(window);
  startup_mark("window shown, events wired");
  // 19, 20.
  set_icon_rgba(window, DefaultIcon::rgba(), DefaultIcon::kWidth, DefaultIcon::kHeight);
  registry.queue(record.label, window_op::SetSkipTaskbar{config.skip_taskbar});
  registry.queue(record.label, window_op::SetBackgroundColor{config.background_color});
  // Borrowed: the registry has owned the record since step 3.
  return &record;
}

}  // namespace mv::window
