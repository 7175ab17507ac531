/*
 * Connects the page's event commands to the application's event hub. Each command is a small
 * function that calls one hub method, wrapped by with_event_hub, which finds the hub, and by
 * sync_handler, which checks the arguments and sends the answer.
 */
#include "commands/event_commands.hpp"

#include "commands/handler.hpp"

namespace mv::commands {

using bridge::CommandResult;
using bridge::EventHub;
using bridge::Invocation;
using nlohmann::json;

bridge::CommandHandler with_event_hub(const CommandContext& context, HubCommand command) {
  return sync_handler([weak = context.events, command](const Invocation& call, const json& args) -> CommandResult {
    // The lock is taken per call and held until the command returns, so the hub cannot be
    // destroyed halfway through. Keeping only the weak pointer means that stored handlers do not
    // prolong the hub's life.
    auto hub = weak.lock();
    if (!hub) return std::unexpected("the event system has shut down");
    return command(*hub, call, args);
  });
}

namespace event_cmd {

bridge::CommandHandler listen(const CommandContext& context, std::string_view) {
  // The page's listeners go when the next page commits in its view (the
  // page bridge's page-load hook).
  return with_event_hub(context, [](EventHub& hub, const Invocation& call, const json& args) {
    // The label comes from the call, not from the page's arguments.
    return hub.listen(call.webview_label, args);
  });
}

bridge::CommandHandler unlisten(const CommandContext& context, std::string_view) {
  return with_event_hub(context, [](EventHub& hub, const Invocation&, const json& args) { return hub.unlisten(args); });
}

bridge::CommandHandler emit(const CommandContext& context, std::string_view) {
  return with_event_hub(context, [](EventHub& hub, const Invocation&, const json& args) { return hub.emit(args); });
}

bridge::CommandHandler emit_to(const CommandContext& context, std::string_view) {
  return with_event_hub(context, [](EventHub& hub, const Invocation&, const json& args) { return hub.emit_to(args); });
}

}  // namespace event_cmd
}  // namespace mv::commands
