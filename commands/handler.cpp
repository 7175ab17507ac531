/*
 * Wraps command logic so that a call ends in one resolve or one reject. sync_handler is the core:
 * it extracts the arguments, runs the command and forwards its result, and constant_handler is
 * built on it.
 */
#include "commands/handler.hpp"

namespace mv::commands {

std::expected<nlohmann::json, std::string> json_args(const bridge::Invocation& call) {
  if (const auto* json = std::get_if<nlohmann::json>(&call.request.body)) return *json;
  return std::unexpected("invalid args for command `" + call.command + "`: expected a JSON object, got raw bytes");
}

bridge::CommandHandler sync_handler(SyncCommand command) {
  return [command = std::move(command)](bridge::Invocation call) {
    auto args = json_args(call);
    // The command is not run when the arguments are refused; that error takes the place of its
    // result.
    bridge::CommandResult result = args ? command(call, *args) : std::unexpected(args.error());
    if (result)
      call.resolver.resolve_json(*result);
    else
      call.resolver.reject(result.error());
  };
}

bridge::CommandHandler constant_handler(nlohmann::json value) {
  return sync_handler([value = std::move(value)](const bridge::Invocation&,
                                                 const nlohmann::json&) -> bridge::CommandResult { return value; });
}

// Ignores the arguments, so a raw body gets this same message.
bridge::CommandHandler rejecting_handler(std::string message) {
  return [message = std::move(message)](bridge::Invocation call) { call.resolver.reject(message); };
}

}  // namespace mv::commands
