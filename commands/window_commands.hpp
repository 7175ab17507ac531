#pragma once
// The window plugin: getters answer from the tracked state of the window and
// from GDK; the only command that changes anything toggles maximisation.
// Positions and sizes are physical pixels.

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_context.hpp"
#include "window/window_control.hpp"

namespace mv::commands::window_cmd {

// A getter of the tracked state of the window a call names with its `label`
// argument, or else of the caller's.
using SnapshotGetter = nlohmann::json (*)(const window::WindowSnapshot& snapshot);
bridge::CommandHandler from_snapshot(const CommandContext& context, SnapshotGetter get);

// The "is_*" getters of one flag of the tracked state.
template <bool window::WindowSnapshot::*Flag>
bridge::CommandHandler flag(const CommandContext& context, std::string_view) {
  return from_snapshot(context, [](const window::WindowSnapshot& s) { return nlohmann::json(s.*Flag); });
}

bridge::CommandHandler inner_position(const CommandContext& context, std::string_view command);
bridge::CommandHandler outer_position(const CommandContext& context, std::string_view command);
bridge::CommandHandler inner_size(const CommandContext& context, std::string_view command);
bridge::CommandHandler outer_size(const CommandContext& context, std::string_view command);
bridge::CommandHandler scale_factor(const CommandContext& context, std::string_view command);
// "dark" or "light": the window's own theme, else the desktop's.
bridge::CommandHandler theme(const CommandContext& context, std::string_view command);
bridge::CommandHandler cursor_position(const CommandContext& context, std::string_view command);
bridge::CommandHandler current_monitor(const CommandContext& context, std::string_view command);
bridge::CommandHandler title(const CommandContext& context, std::string_view command);
bridge::CommandHandler is_enabled(const CommandContext& context, std::string_view command);
bridge::CommandHandler available_monitors(const CommandContext& context, std::string_view command);
bridge::CommandHandler primary_monitor(const CommandContext& context, std::string_view command);
bridge::CommandHandler monitor_from_point(const CommandContext& context, std::string_view command);
bridge::CommandHandler get_all_windows(const CommandContext& context, std::string_view command);
// Activities and scenes belong to other platforms' window systems: null.
bridge::CommandHandler activity_name(const CommandContext& context, std::string_view command);
bridge::CommandHandler scene_identifier(const CommandContext& context, std::string_view command);
// Like a double click on a title bar: maximises or restores a window the
// user may resize, and does nothing to another.
bridge::CommandHandler internal_toggle_maximize(const CommandContext& context, std::string_view command);

}  // namespace mv::commands::window_cmd
