/*
 * Decides whether a page may run a command, using tables that map a full command name to its
 * grants. resolve_access looks at the denied table first, then collects the allowed grants whose
 * context fits the origin and whose label patterns fit the window or web view. The built-in tables
 * allow a fixed list of plugin commands to the local page and deny nothing. A command without an
 * entry is refused.
 */
#include "bridge/permissions.hpp"

#include "core/config.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace mv::bridge {
namespace {

// One row of the built-in list, expanded by builtin_allowed_commands into one table entry per
// command.
struct PluginCommands {
  std::string_view plugin;
  // Refers to its names without owning them. They live as long as the constant table below, so do
  // not keep a row built from a temporary list.
  std::initializer_list<std::string_view> commands;
};

// The commands the local page may invoke, by plugin. Everything that changes
// window or web view state is absent except internal_toggle_maximize.
const std::array<PluginCommands, 10> kLocalCommands = {{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "kestrel_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
}};

// Local and remote never mix: a local origin needs a local grant, and a remote origin needs a
// remote grant whose URL pattern matches its URL.
bool context_matches(const ExecutionContext& context, const Origin& origin) {
  if (std::holds_alternative<LocalOrigin>(origin)) return std::holds_alternative<LocalContext>(context);
  const auto* remote = std::get_if<RemoteContext>(&context);
  return remote && remote->url.matches(std::get<RemoteOrigin>(origin).url);
}

// An empty pattern list matches no label, so a grant with both lists empty never applies.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return label_matches(p, label); });
}

}  // namespace

// Labels are matched as shell patterns: "main*" fits "main-2". With flags 0, "*" also matches a
// slash or a leading dot. The copies supply the terminating null that fnmatch needs and a
// string_view may lack. An fnmatch error is non-zero too and so counts as no match.
bool label_matches(std::string_view pattern, std::string_view label) {
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

// Keys have the form in which pages name plugin commands, for example "plugin:window|title". Each
// command gets a single grant, for the local context and the main window label.
CommandTable builtin_allowed_commands() {
  CommandTable table;
  for (const auto& group : kLocalCommands)
    for (std::string_view command : group.commands)
      table["plugin:" + std::string(group.plugin) + "|" + std::string(command)] = {
          CommandGrant{LocalContext{}, {std::string(kMainWindowLabel)}, {}, std::nullopt}};
  return table;
}

// The views point at string literals, so they stay valid after the returned vector is gone. An
// unknown plugin gives an empty list.
std::vector<std::string_view> builtin_plugin_commands(std::string_view plugin) {
  for (const auto& group : kLocalCommands)
    if (group.plugin == plugin) return {group.commands.begin(), group.commands.end()};
  return {};
}

PermissionAuthority::PermissionAuthority(CommandTable allowed, CommandTable denied, bool has_app_manifest)
    : allowed_(std::move(allowed)), denied_(std::move(denied)), has_app_manifest_(has_app_manifest) {}

std::shared_ptr<PermissionAuthority> PermissionAuthority::builtin() {
  return std::make_shared<PermissionAuthority>(builtin_allowed_commands(), CommandTable{}, false);
}

// Returns copies of the grants that apply, so the caller can use them after the lock is released.
// For example, "plugin:window|set_title" has no entry in the built-in table and is refused
// whatever the labels are.
std::optional<std::vector<CommandGrant>> PermissionAuthority::resolve_access(std::string_view command,
                                                                             std::string_view window,
                                                                             std::string_view webview,
                                                                             const Origin& origin) const {
  std::lock_guard lock(mutex_);
  // Denials come first and ignore labels: one denied grant with a fitting context refuses the
  // command in every window, even if the allowed table has it.
  if (auto denied = denied_.find(command); denied != denied_.end())
    for (const auto& grant : denied->second)
      if (context_matches(grant.context, origin)) return std::nullopt;
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<CommandGrant> out;
  // One fitting label is enough, either the web view's or the window's, but the context must fit
  // as well.
  for (const auto& grant : allowed->second)
    if (context_matches(grant.context, origin) &&
        (any_label_matches(grant.webviews, webview) || any_label_matches(grant.windows, window)))
      out.push_back(grant);
  // A successful result therefore holds at least one grant.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace mv::bridge
