/*
 * Holds one constant table of rows and derives from it both what the local page may call and what
 * answers each call. One path filters the rows by grant into full names and turns those into the
 * permission authority. The other collects the plugin names and returns a factory that, given a
 * name, makes that plugin from its rows. Neither path looks at the other's result, so a command
 * can be granted without a handler, or have a handler without a grant. The functions keep no
 * changing state and can be called in any order.
 */
#include "commands/command_table.hpp"

#include <algorithm>

#include "bridge/dispatch.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/app_commands.hpp"
#include "commands/channel_commands.hpp"
#include "commands/event_commands.hpp"
#include "commands/handler.hpp"
#include "commands/image_commands.hpp"
#include "commands/path_commands.hpp"
#include "commands/updater_commands.hpp"
#include "commands/webview_commands.hpp"
#include "commands/window_commands.hpp"

namespace mv::commands {
namespace {

constexpr Grant kLocal = Grant::LocalPage;
// One refusal shared by the menu rows. It counts as an answer, so the menu plugin is still
// registered and a page gets this message rather than the error for a missing plugin.
constexpr Unavailable kNoMenus{kMenusUnavailable};
using window::WindowSnapshot;
using window_cmd::flag;

// The plugins appear in the order start-up registers them, which is also the
// order in which their page scripts run. Everything that changes window or
// web view state is left out except internal_toggle_maximize, which a double
// click on a drag region invokes.
constexpr CommandRow kCommands[] = {
    {"updater", "check", kLocal, updater_cmd::check},
    {"updater", "download", kLocal, updater_cmd::download},
    {"updater", "download_and_install", kLocal, updater_cmd::download_and_install},
    {"updater", "install", kLocal, updater_cmd::install},

    {"path", "basename", kLocal, path_cmd::command},
    {"path", "dirname", kLocal, path_cmd::command},
    {"path", "extname", kLocal, path_cmd::command},
    {"path", "is_absolute", kLocal, path_cmd::command},
    {"path", "join", kLocal, path_cmd::command},
    {"path", "normalize", kLocal, path_cmd::command},
    {"path", "resolve", kLocal, path_cmd::command},
    {"path", "resolve_directory", kLocal, path_cmd::command},

    {"event", "emit", kLocal, event_cmd::emit},
    {"event", "emit_to", kLocal, event_cmd::emit_to},
    {"event", "listen", kLocal, event_cmd::listen},
    {"event", "unlisten", kLocal, event_cmd::unlisten},

    {"window", "activity_name", kLocal, window_cmd::activity_name},
    {"window", "available_monitors", kLocal, window_cmd::available_monitors},
    {"window", "current_monitor", kLocal, window_cmd::current_monitor},
    {"window", "cursor_position", kLocal, window_cmd::cursor_position},
    {"window", "get_all_windows", kLocal, window_cmd::get_all_windows},
    {"window", "inner_position", kLocal, window_cmd::inner_position},
    {"window", "inner_size", kLocal, window_cmd::inner_size},
    {"window", "internal_toggle_maximize", kLocal, window_cmd::internal_toggle_maximize},
    {"window", "is_always_on_top", kLocal, flag<&WindowSnapshot::kept_above>},
    {"window", "is_closable", kLocal, flag<&WindowSnapshot::closable>},
    {"window", "is_decorated", kLocal, flag<&WindowSnapshot::decorated>},
    {"window", "is_enabled", kLocal, window_cmd::is_enabled},
    {"window", "is_focused", kLocal, flag<&WindowSnapshot::focused>},
    {"window", "is_fullscreen", kLocal, flag<&WindowSnapshot::fullscreen>},
    {"window", "is_maximizable", kLocal, flag<&WindowSnapshot::maximizable>},
    {"window", "is_maximized", kLocal, flag<&WindowSnapshot::maximized>},
    {"window", "is_minimizable", kLocal, flag<&WindowSnapshot::minimizable>},
    {"window", "is_minimized", kLocal, flag<&WindowSnapshot::minimized>},
    {"window", "is_resizable", kLocal, flag<&WindowSnapshot::resizable>},
    {"window", "is_visible", kLocal, flag<&WindowSnapshot::visible>},
    {"window", "monitor_from_point", kLocal, window_cmd::monitor_from_point},
    {"window", "outer_position", kLocal, window_cmd::outer_position},
    {"window", "outer_size", kLocal, window_cmd::outer_size},
    {"window", "primary_monitor", kLocal, window_cmd::primary_monitor},
    {"window", "scale_factor", kLocal, window_cmd::scale_factor},
    {"window", "scene_identifier", kLocal, window_cmd::scene_identifier},
    {"window", "theme", kLocal, window_cmd::theme},
    {"window", "title", kLocal, window_cmd::title},

    {"webview", "get_all_webviews", kLocal, webview_cmd::get_all_webviews},
    {"webview", "internal_toggle_devtools", kLocal, Unavailable{kDevtoolsUnavailable}},
    {"webview", "webview_position", kLocal, webview_cmd::webview_position},
    {"webview", "webview_size", kLocal, webview_cmd::webview_size},

    {"app", "bundle_type", kLocal, app_cmd::bundle_type},
    {"app", "identifier", kLocal, app_cmd::identifier},
    {"app", "name", kLocal, app_cmd::name},
    {"app", "register_listener", kLocal, app_cmd::register_listener},
    {"app", "remove_listener", kLocal, app_cmd::remove_listener},
    {"app", "supports_multiple_windows", kLocal, app_cmd::supports_multiple_windows},
    {"app", "kestrel_version", kLocal, app_cmd::kestrel_version},
    {"app", "version", kLocal, app_cmd::version},

    {"resources", "close", kLocal, resources_cmd::close},

    {"image", "from_bytes", kLocal, image_cmd::from_bytes},
    {"image", "from_path", kLocal, image_cmd::from_path},
    {"image", "new", kLocal, image_cmd::make},
    {"image", "rgba", kLocal, image_cmd::rgba},
    {"image", "size", kLocal, image_cmd::size},

    {"menu", "append", kLocal, kNoMenus},
    {"menu", "create_default", kLocal, kNoMenus},
    {"menu", "get", kLocal, kNoMenus},
    {"menu", "insert", kLocal, kNoMenus},
    {"menu", "is_checked", kLocal, kNoMenus},
    {"menu", "is_enabled", kLocal, kNoMenus},
    {"menu", "items", kLocal, kNoMenus},
    {"menu", "new", kLocal, kNoMenus},
    {"menu", "popup", kLocal, kNoMenus},
    {"menu", "prepend", kLocal, kNoMenus},
    {"menu", "remove", kLocal, kNoMenus},
    {"menu", "remove_at", kLocal, kNoMenus},
    {"menu", "set_accelerator", kLocal, kNoMenus},
    {"menu", "set_as_app_menu", kLocal, kNoMenus},
    {"menu", "set_as_help_menu_for_nsapp", kLocal, kNoMenus},
    {"menu", "set_as_window_menu", kLocal, kNoMenus},
    {"menu", "set_as_windows_menu_for_nsapp", kLocal, kNoMenus},
    {"menu", "set_checked", kLocal, kNoMenus},
    {"menu", "set_enabled", kLocal, kNoMenus},
    {"menu", "set_icon", kLocal, kNoMenus},
    {"menu", "set_text", kLocal, kNoMenus},
    {"menu", "text", kLocal, kNoMenus},

    // Granted, but no tray plugin is registered.
    {"tray", "get_by_id", kLocal, NoPlugin{}},
    {"tray", "new", kLocal, NoPlugin{}},
    {"tray", "remove_by_id", kLocal, NoPlugin{}},
    {"tray", "set_icon", kLocal, NoPlugin{}},
    {"tray", "set_icon_as_template", kLocal, NoPlugin{}},
    {"tray", "set_icon_with_as_template", kLocal, NoPlugin{}},
    {"tray", "set_menu", kLocal, NoPlugin{}},
    {"tray", "set_show_menu_on_left_click", kLocal, NoPlugin{}},
    {"tray", "set_temp_dir_path", kLocal, NoPlugin{}},
    {"tray", "set_title", kLocal, NoPlugin{}},
    {"tray", "set_tooltip", kLocal, NoPlugin{}},
    {"tray", "set_visible", kLocal, NoPlugin{}},

    // Any page may fetch channel data by id: dispatch never checks this one.
    {bridge::kChannelPlugin, "fetch", Grant::None, channel_cmd::fetch},
};

// Joins the parts of a row into the form that grants are written in: plugin "event" and command
// "listen" give "plugin:event|listen". The views are copied into strings so that + can join them.
std::string full_name(const CommandRow& row) {
  return std::string(bridge::kPluginPrefix) + std::string(row.plugin) + "|" + std::string(row.command);
}

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run and
// callers may keep it.
std::span<const CommandRow> command_table() { return kCommands; }

// Looks at the grant alone, not at the answer. The tray rows are therefore listed although their
// plugin is not registered, while the channel fetch is missing because its grant is None.
std::vector<std::string> granted_commands(std::span<const CommandRow> rows) {
  std::vector<std::string> out;
  // Table order is kept and nothing is merged: two rows with the same plugin and command would put
  // the name in the list twice.
  for (const CommandRow& row : rows)
    if (row.grant == Grant::LocalPage) out.push_back(full_name(row));
  return out;
}

// The authority is given finished strings rather than rows, so the caller's array need not outlive
// this call.
std::shared_ptr<bridge::PermissionAuthority> permission_authority(std::span<const CommandRow> rows) {
  return bridge::PermissionAuthority::for_local_page(granted_commands(rows));
}

// Collects names in a single pass. In the built-in table the first updater row adds "updater" and
// the next three find it already there; "menu" is added because a refusal is an answer; the twelve
// tray rows add nothing.
std::vector<std::string> registered_plugins(std::span<const CommandRow> rows) {
  std::vector<std::string> out;
  // Searching the output list, instead of sorting or using a set, removes duplicates and still
  // keeps the order of first appearance. Rows of one plugin may therefore stand apart in the
  // array.
  for (const CommandRow& row : rows)
    if (!std::holds_alternative<NoPlugin>(row.answer) && std::ranges::find(out, row.plugin) == out.end())
      out.emplace_back(row.plugin);
  return out;
}

// Works in two stages: the list of names is computed at once, while each plugin is built only when
// the returned function is called with its name. Copying the rows does not copy their text, since
// they hold string views, so the characters of names and messages must live as long as the
// factory.
bridge::PluginFactory plugin_factory(CommandContext context, std::span<const CommandRow> rows) {
  // The rows are copied, as the factory may outlive the caller's array.
  auto build = [context = std::move(context),
                rows = std::vector<CommandRow>(rows.begin(), rows.end())](std::string_view name) {
    // The command map starts empty. A name that matches no row still yields a plugin, with no
    // commands and whatever the script lookup gives for that name.
    bridge::Plugin plugin{std::string(name), bridge::builtin_plugin_script(name), {}};
    for (const CommandRow& row : rows) {
      if (row.plugin != name) continue;
      // The map is keyed by an owned string. If two rows share plugin and command, the later one
      // replaces the earlier.
      std::string command(row.command);
      // The row's function runs here, once, and what it returns is stored as the handler. Passing
      // the command name lets one function serve several rows, as the eight path rows do with
      // path_cmd::command. The context reference points to the factory's own copy, so a handler
      // has to copy what it needs out of it. A NoPlugin answer matches neither branch, so such a
      // row adds no command even when other rows get its plugin registered.
      if (const auto* make = std::get_if<MakeHandler>(&row.answer))
        plugin.commands[command] = (*make)(context, row.command);
      else if (const auto* unavailable = std::get_if<Unavailable>(&row.answer))
        plugin.commands[command] = rejecting_handler(std::string(unavailable->message));
    }
    return plugin;
  };
  // The names are read from the caller's span here, before returning, while it is still valid; the
  // function uses its own copy of the rows.
  return {registered_plugins(rows), std::move(build)};
}

}  // namespace mv::commands
