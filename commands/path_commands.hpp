#pragma once
// The path plugin: lexical path operations and the base directories.

#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands::path_cmd {

// Every path command: runs `command` with the application's identifier,
// which names the application's own directories.
bridge::CommandHandler command(const CommandContext& context, std::string_view command);

}  // namespace mv::commands::path_cmd
