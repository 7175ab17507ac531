#pragma once
// The page commands of the client, one row each: the plugin that serves the
// command, whether the local page may call it, and what answers it. The
// permission tables and the command maps of the plugins are both generated
// from these rows, so a command is added, granted or withdrawn in one place.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command_grants.hpp"
#include "bridge/plugin_store.hpp"
#include "commands/command_context.hpp"

namespace mv::commands {

// Builds the handler of the command named `command` from what the commands
// share. Called once per command when its plugin is registered.
using MakeHandler = bridge::CommandHandler (*)(const CommandContext& context, std::string_view command);

// A command this client names but does not carry out: every call is refused
// with `message`.
struct Unavailable {
  std::string_view message;
};

// A command of a plugin this client does not register: dispatch refuses
// every call with "plugin <name> not found".
struct NoPlugin {};

using CommandAnswer = std::variant<MakeHandler, Unavailable, NoPlugin>;

enum class Grant {
  // Granted to the local page of the window "main"; refused to every other
  // page and window.
  LocalPage,
  // Granted to no page. Dispatch still lets the channel-data fetch through
  // without a grant.
  None,
};

struct CommandRow {
  std::string_view plugin;
  std::string_view command;
  Grant grant;
  CommandAnswer answer;
};

// The rejection of every menu command.
inline constexpr std::string_view kMenusUnavailable = "menus are not available in this client";
// The rejection of the developer-tools toggle: this build has no inspector.
inline constexpr std::string_view kDevtoolsUnavailable = "developer tools are not available in this client";

// Every row, grouped by plugin, the plugins in registration order.
std::span<const CommandRow> command_table();

// The plugins start-up registers: each plugin of `rows` that has a row with a
// handler or an unavailable answer, once, in the order the rows first name
// it. A plugin whose rows are all NoPlugin is left unregistered.
std::vector<std::string> registered_plugins(std::span<const CommandRow> rows = command_table());

// The full names ("plugin:" + plugin + "|" + command) of the rows granted to
// the local page.
std::vector<std::string> granted_commands(std::span<const CommandRow> rows = command_table());

// The permission tables generated from the rows.
std::shared_ptr<bridge::PermissionAuthority> permission_authority(std::span<const CommandRow> rows = command_table());

// The plugins of `rows` to register (registered_plugins), each with its page
// script and its command map: a handler for each row of the plugin, built
// from `context`, or the rejection of an unavailable command.
bridge::PluginFactory plugin_factory(CommandContext context, std::span<const CommandRow> rows = command_table());

}  // namespace mv::commands
