#pragma once
// The event plugin: listeners of pages, and events emitted by pages.

#include <functional>
#include <string_view>

#include "commands/command_context.hpp"

namespace mv::commands {

// A command that works on the event hub.
using HubCommand = std::function<bridge::CommandResult(bridge::EventHub& hub, const bridge::Invocation& call,
                                                       const nlohmann::json& args)>;

// Runs `command` on the application's event hub, or answers that the event
// system has shut down once the hub is gone.
bridge::CommandHandler with_event_hub(const CommandContext& context, HubCommand command);

namespace event_cmd {

// "listen" {event, target, handler}: the listener is dropped with the page
// that registered it.
bridge::CommandHandler listen(const CommandContext& context, std::string_view command);
bridge::CommandHandler unlisten(const CommandContext& context, std::string_view command);
bridge::CommandHandler emit(const CommandContext& context, std::string_view command);
bridge::CommandHandler emit_to(const CommandContext& context, std::string_view command);

}  // namespace event_cmd
}  // namespace mv::commands
