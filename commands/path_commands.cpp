/*
 * Turns a path command's name into a handler that keeps its own copy of that name, since the
 * string_view passed in may not outlive the call.
 */
#include "commands/path_commands.hpp"

#include "bridge/cmd_path.hpp"
#include "commands/handler.hpp"

namespace mv::commands::path_cmd {

bridge::CommandHandler command(const CommandContext& context, std::string_view command) {
  return sync_handler([identifier = context.identifier, name = std::string(command)](const bridge::Invocation&,
                                                                                     const nlohmann::json& args) {
    return bridge::run_path_command(name, args, identifier);
  });
}

}  // namespace mv::commands::path_cmd
