#include "commands/event_commands.hpp"

#include "commands/handler.hpp"

namespace mv::commands {

using bridge::CommandResult;
using bridge::EventHub;
using bridge::Invocation;
using nlohmann::json;

bridge::CommandHandler with_event_hub(const CommandContext& context, HubCommand command) {
  return sync_handler([weak = context.events, command](const Invocation& call, const json& args) -> CommandResult {
    auto hub = weak.lock();
    if (!hub) return std::unexpected("the event system has shut down");
    return command(*hub, call, args);
  });
}

namespace event_cmd {

bridge::CommandHandler listen(const CommandContext& context, std::string_view) {
  return with_event_hub(
      context, [live = context.live, weak = context.events](EventHub& hub, const Invocation& call, const json& args) {
        // The page's registry dies with the page, so its listeners must too.
        live->watch_page_commits(call.webview_label, [weak, label = call.webview_label] {
          if (auto hub = weak.lock()) hub->forget_webview(label);
        });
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
