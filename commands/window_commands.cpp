#include "commands/window_commands.hpp"

#include <gtk/gtk.h>

#include "bridge/page_scripts.hpp"
#include "commands/handler.hpp"
#include "commands/monitors.hpp"
#include "window/logic/pixels.hpp"
#include "window/theme_query.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv::commands {
namespace {

using nlohmann::json;
using window::WindowSnapshot;

// The window a call names with its `label` argument, or else the caller's.
std::expected<std::string, std::string> window_label(const bridge::Invocation& call, const json& args) {
  auto label = bridge::optional_arg<std::string>(args, call.command, "label");
  if (!label) return std::unexpected(label.error());
  return label->value_or(call.window_label);
}

std::string window_not_found(const std::string& label) { return "window not found: " + label; }

json position_json(std::int32_t x, std::int32_t y, int scale) {
  return {{"x", window::physical_position(x, scale)}, {"y", window::physical_position(y, scale)}};
}

json size_json(std::int32_t width, std::int32_t height, int scale) {
  return {{"width", window::physical_size(width, scale)}, {"height", window::physical_size(height, scale)}};
}

using SnapshotGetter = std::function<json(const WindowSnapshot&)>;
using RecordGetter = std::function<json(window::WindowRecord&)>;

// A getter of the tracked state.
bridge::CommandHandler from_snapshot(std::weak_ptr<App> weak, SnapshotGetter get) {
  return sync_handler([weak, get](const bridge::Invocation& call, const json& args) -> bridge::CommandResult {
    auto app = weak.lock();
    auto control = app ? app->state<window::WindowControl>() : nullptr;
    auto label = window_label(call, args);
    if (!label) return std::unexpected(label.error());
    auto snapshot = control ? control->snapshot(*label) : std::nullopt;
    if (!snapshot) return std::unexpected(window_not_found(*label));
    return get(*snapshot);
  });
}

// A getter that asks GTK; handlers run on the main thread.
bridge::CommandHandler from_record(std::weak_ptr<App> weak, RecordGetter get) {
  return sync_handler([weak, get](const bridge::Invocation& call, const json& args) -> bridge::CommandResult {
    auto app = weak.lock();
    auto registry = app ? app->state<window::WindowRegistry>() : nullptr;
    auto label = window_label(call, args);
    if (!label) return std::unexpected(label.error());
    window::WindowRecord* record = registry ? registry->find(*label) : nullptr;
    if (!record || !record->window) return std::unexpected(window_not_found(*label));
    return get(*record);
  });
}

json outer_size(window::WindowRecord& record) {
  WindowSnapshot s = record.snapshot();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
  if (!gdk_window) return size_json(s.width, s.height, s.scale_factor);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return size_json(frame.width, frame.height, s.scale_factor);
}

json cursor_position(window::WindowRecord& record) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(record.window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(x, y, record.snapshot().scale_factor);
}

json theme_of(const WindowSnapshot& s) {
  std::optional<Theme> theme = s.theme ? s.theme : window::query_portal_theme();
  return theme == Theme::Dark ? "dark" : "light";
}

json current_monitor(window::WindowRecord& record) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
  if (!gdk_window) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

}  // namespace

bridge::Plugin window_plugin(const AppHandle& app) {
  std::weak_ptr<App> weak = app;
  bridge::Plugin plugin;
  plugin.name = "window";
  plugin.page_script = bridge::builtin_plugin_script("window");
  auto& c = plugin.commands;

  auto flag = [&](const char* name, bool WindowSnapshot::*member) {
    c[name] = from_snapshot(weak, [member](const WindowSnapshot& s) { return json(s.*member); });
  };
  flag("is_maximized", &WindowSnapshot::maximized);
  flag("is_minimized", &WindowSnapshot::minimized);
  flag("is_always_on_top", &WindowSnapshot::kept_above);
  flag("is_resizable", &WindowSnapshot::resizable);
  flag("is_maximizable", &WindowSnapshot::maximizable);
  flag("is_minimizable", &WindowSnapshot::minimizable);
  flag("is_closable", &WindowSnapshot::closable);
  flag("is_visible", &WindowSnapshot::visible);
  flag("is_decorated", &WindowSnapshot::decorated);
  flag("is_fullscreen", &WindowSnapshot::fullscreen);
  flag("is_focused", &WindowSnapshot::focused);

  c["inner_position"] =
      from_snapshot(weak, [](const WindowSnapshot& s) { return position_json(s.x, s.y, s.scale_factor); });
  c["outer_position"] =
      from_snapshot(weak, [](const WindowSnapshot& s) { return position_json(s.outer_x, s.outer_y, s.scale_factor); });
  c["inner_size"] =
      from_snapshot(weak, [](const WindowSnapshot& s) { return size_json(s.width, s.height, s.scale_factor); });
  c["scale_factor"] = from_snapshot(weak, [](const WindowSnapshot& s) { return json(double(s.scale_factor)); });
  c["theme"] = from_snapshot(weak, theme_of);
  c["outer_size"] = from_record(weak, outer_size);
  c["cursor_position"] = from_record(weak, cursor_position);
  c["current_monitor"] = from_record(weak, current_monitor);
  c["title"] = from_record(weak, [](window::WindowRecord& r) {
    const char* title = gtk_window_get_title(r.window);
    return json(title ? title : "");
  });
  c["is_enabled"] = from_record(
      weak, [](window::WindowRecord& r) { return json(bool(gtk_widget_get_sensitive(GTK_WIDGET(r.window)))); });

  c["available_monitors"] =
      sync_handler([](const bridge::Invocation&, const json&) -> bridge::CommandResult { return all_monitors_json(); });
  c["primary_monitor"] = sync_handler(
      [](const bridge::Invocation&, const json&) -> bridge::CommandResult { return primary_monitor_json(); });
  c["monitor_from_point"] = sync_handler([](const bridge::Invocation&, const json& args) -> bridge::CommandResult {
    auto x = bridge::required_arg<double>(args, "monitor_from_point", "x");
    if (!x) return std::unexpected(x.error());
    auto y = bridge::required_arg<double>(args, "monitor_from_point", "y");
    if (!y) return std::unexpected(y.error());
    return monitor_at_json(*x, *y);
  });
  c["get_all_windows"] = sync_handler([weak](const bridge::Invocation&, const json&) -> bridge::CommandResult {
    auto app = weak.lock();
    auto control = app ? app->state<window::WindowControl>() : nullptr;
    return control ? json(control->labels()) : json::array();
  });
  // Activities and scenes belong to other platforms' window systems.
  c["activity_name"] =
      sync_handler([](const bridge::Invocation&, const json&) -> bridge::CommandResult { return nullptr; });
  c["scene_identifier"] =
      sync_handler([](const bridge::Invocation&, const json&) -> bridge::CommandResult { return nullptr; });

  c["internal_toggle_maximize"] =
      sync_handler([weak](const bridge::Invocation& call, const json& args) -> bridge::CommandResult {
        auto app = weak.lock();
        auto control = app ? app->state<window::WindowControl>() : nullptr;
        auto label = window_label(call, args);
        if (!label) return std::unexpected(label.error());
        auto snapshot = control ? control->snapshot(*label) : std::nullopt;
        if (!snapshot) return std::unexpected(window_not_found(*label));
        // Like a double click on a title bar: only a window the user may resize.
        if (snapshot->resizable && snapshot->maximizable)
          control->queue(*label, window::window_op::SetMaximized{!snapshot->maximized});
        return nullptr;
      });
  return plugin;
}

}  // namespace mv::commands
