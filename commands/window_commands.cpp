/*
 * Builds the window plugin's handlers, most of them getters that take one of two routes. Some work
 * on a snapshot of the window's state, others need the live record because they ask GTK or GDK
 * directly. Both routes resolve the label the same way, falling back to the calling window, and
 * give the same error for an unknown one. The monitor queries need no window, and toggling
 * maximize is the one command here that changes something.
 */
#include "commands/window_commands.hpp"

#include <gtk/gtk.h>

#include "commands/handler.hpp"
#include "commands/monitors.hpp"
#include "window/logic/pixels.hpp"
#include "window/theme_query.hpp"
#include "window/window_record.hpp"
#include "window/window_registry.hpp"

namespace mv::commands::window_cmd {
namespace {

using bridge::CommandResult;
using bridge::Invocation;
using nlohmann::json;
using window::WindowSnapshot;

// The window a call names with its `label` argument, or else the caller's.
std::expected<std::string, std::string> window_label(const Invocation& call, const json& args) {
  // A label of the wrong kind is an error, while an absent one means the caller's window.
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

// A getter that asks GTK; handlers run on the main thread.
using RecordGetter = json (*)(window::WindowRecord& record);
bridge::CommandHandler from_record(const CommandContext& context, RecordGetter get) {
  return sync_handler([live = context.live, get](const Invocation& call, const json& args) -> CommandResult {
    auto registry = live->windows();
    auto label = window_label(call, args);
    if (!label) return std::unexpected(label.error());
    window::WindowRecord* record = registry ? registry->find(*label) : nullptr;
    // A record without a GTK window counts as not found, so getters may use record.window without
    // checking it.
    if (!record || !record->window) return std::unexpected(window_not_found(*label));
    return get(*record);
  });
}

// A command that answers at once without looking at its arguments.
using Answer = json (*)();
bridge::CommandHandler answer(Answer get) {
  // The getter runs on each call, not when the handler is built, so monitor answers reflect the
  // present setup.
  return sync_handler([get](const Invocation&, const json&) -> CommandResult { return get(); });
}

json frame_size(window::WindowRecord& record) {
  WindowSnapshot s = record.snapshot();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
  // A window that is not realized yet has no GdkWindow and thus no frame to measure; its content
  // size stands in.
  if (!gdk_window) return size_json(s.width, s.height, s.scale_factor);
  GdkRectangle frame;
  // The frame extents include the title bar and borders the window manager adds.
  gdk_window_get_frame_extents(gdk_window, &frame);
  return size_json(frame.width, frame.height, s.scale_factor);
}

json pointer_position(window::WindowRecord& record) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(record.window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  // The coordinates are relative to the root window, not to this one. If there is no pointer
  // device, x and y stay 0 and the answer is the converted origin.
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  // The window only supplies the scale factor used for the conversion.
  return position_json(x, y, record.snapshot().scale_factor);
}

json theme_of(const WindowSnapshot& s) {
  // A theme set on the window wins, and the portal is asked only without one. If neither gives a
  // theme, the comparison with Dark is false and the answer is "light".
  std::optional<Theme> theme = s.theme ? s.theme : window::query_portal_theme();
  return theme == Theme::Dark ? "dark" : "light";
}

json monitor_of(window::WindowRecord& record) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
  // An unrealized window is on no monitor yet, so the answer is null, not an error.
  if (!gdk_window) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

}  // namespace

// Runs `get` on a copy of the window's state, so the getter needs no GTK call and no live record.
// An unknown label and a missing window table give the same error.
bridge::CommandHandler from_snapshot(const CommandContext& context, SnapshotGetter get) {
  return sync_handler([live = context.live, get](const Invocation& call, const json& args) -> CommandResult {
    auto control = live->windows();
    auto label = window_label(call, args);
    if (!label) return std::unexpected(label.error());
    auto snapshot = control ? control->snapshot(*label) : std::nullopt;
    if (!snapshot) return std::unexpected(window_not_found(*label));
    return get(*snapshot);
  });
}

bridge::CommandHandler inner_position(const CommandContext& context, std::string_view) {
  return from_snapshot(context, [](const WindowSnapshot& s) { return position_json(s.x, s.y, s.scale_factor); });
}

bridge::CommandHandler outer_position(const CommandContext& context, std::string_view) {
  return from_snapshot(context,
                       [](const WindowSnapshot& s) { return position_json(s.outer_x, s.outer_y, s.scale_factor); });
}

bridge::CommandHandler inner_size(const CommandContext& context, std::string_view) {
  return from_snapshot(context, [](const WindowSnapshot& s) { return size_json(s.width, s.height, s.scale_factor); });
}

bridge::CommandHandler outer_size(const CommandContext& context, std::string_view) {
  return from_record(context, frame_size);
}

bridge::CommandHandler scale_factor(const CommandContext& context, std::string_view) {
  // Converted to double so that the JSON number is a floating-point one: a scale of 2 is written
  // as 2.0.
  return from_snapshot(context, [](const WindowSnapshot& s) { return json(double(s.scale_factor)); });
}

bridge::CommandHandler theme(const CommandContext& context, std::string_view) {
  return from_snapshot(context, theme_of);
}

bridge::CommandHandler cursor_position(const CommandContext& context, std::string_view) {
  return from_record(context, pointer_position);
}

bridge::CommandHandler current_monitor(const CommandContext& context, std::string_view) {
  return from_record(context, monitor_of);
}

bridge::CommandHandler title(const CommandContext& context, std::string_view) {
  return from_record(context, [](window::WindowRecord& r) {
    const char* title = gtk_window_get_title(r.window);
    // GTK returns null for a window that never had a title; the page gets an empty string then.
    return json(title ? title : "");
  });
}

bridge::CommandHandler is_enabled(const CommandContext& context, std::string_view) {
  return from_record(
      context, [](window::WindowRecord& r) { return json(bool(gtk_widget_get_sensitive(GTK_WIDGET(r.window)))); });
}

bridge::CommandHandler available_monitors(const CommandContext&, std::string_view) { return answer(all_monitors_json); }

bridge::CommandHandler primary_monitor(const CommandContext&, std::string_view) { return answer(primary_monitor_json); }

bridge::CommandHandler monitor_from_point(const CommandContext&, std::string_view) {
  return sync_handler([](const Invocation&, const json& args) -> CommandResult {
    // Both coordinates are required, and x is checked first, so a call lacking both is told about
    // x.
    auto x = bridge::required_arg<double>(args, "monitor_from_point", "x");
    if (!x) return std::unexpected(x.error());
    auto y = bridge::required_arg<double>(args, "monitor_from_point", "y");
    if (!y) return std::unexpected(y.error());
    return monitor_at_json(*x, *y);
  });
}

bridge::CommandHandler get_all_windows(const CommandContext& context, std::string_view) {
  return sync_handler([live = context.live](const Invocation&, const json&) -> CommandResult {
    auto control = live->windows();
    // Before the window table exists the page gets an empty list, not an error.
    return control ? json(control->labels()) : json::array();
  });
}

bridge::CommandHandler activity_name(const CommandContext&, std::string_view) {
  // Constant null, whatever window the call names.
  return answer([] { return json(nullptr); });
}

bridge::CommandHandler scene_identifier(const CommandContext&, std::string_view) {
  return answer([] { return json(nullptr); });
}

bridge::CommandHandler internal_toggle_maximize(const CommandContext& context, std::string_view) {
  return sync_handler([live = context.live](const Invocation& call, const json& args) -> CommandResult {
    auto control = live->windows();
    auto label = window_label(call, args);
    if (!label) return std::unexpected(label.error());
    auto snapshot = control ? control->snapshot(*label) : std::nullopt;
    if (!snapshot) return std::unexpected(window_not_found(*label));
    // The target is the opposite of the state in the snapshot: a maximized window is asked to
    // restore. A window that may not be resized or maximized is left alone, and the page still
    // gets a null success.
    if (snapshot->resizable && snapshot->maximizable)
      control->queue(*label, window::window_op::SetMaximized{!snapshot->maximized});
    return nullptr;
  });
}

}  // namespace mv::commands::window_cmd
