#pragma once
// Turns command logic into plugin-store handlers.

#include <functional>
#include <string>

#include "bridge/command_args.hpp"
#include "bridge/plugin_store.hpp"

namespace mv::commands {

// The JSON arguments of a call; a raw body is refused.
std::expected<nlohmann::json, std::string> json_args(const bridge::Invocation& call);

// A command that answers at once with JSON or a rejection.
using SyncCommand = std::function<bridge::CommandResult(const bridge::Invocation& call, const nlohmann::json& args)>;
bridge::CommandHandler sync_handler(SyncCommand command);

// A command that always answers with the same value.
bridge::CommandHandler constant_handler(nlohmann::json value);

// A command that always answers with the same rejection.
bridge::CommandHandler rejecting_handler(std::string message);

}  // namespace mv::commands
