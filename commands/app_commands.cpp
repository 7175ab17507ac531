/*
 * Builds the handlers of the app commands from a command context. The constant answers are worked
 * out when a handler is built, while the package kind is looked up on each call. The listener
 * commands run against the event hub and hand it the calling web view's label together with the
 * arguments.
 */
#include "commands/app_commands.hpp"

#include "commands/event_commands.hpp"
#include "commands/handler.hpp"
#include "updater/bundle_kind.hpp"

namespace mv::commands::app_cmd {

using bridge::CommandResult;
using bridge::EventHub;
using bridge::Invocation;
using nlohmann::json;

bridge::CommandHandler version(const CommandContext& context, std::string_view) {
  return constant_handler(context.identity.version().to_string());
}

bridge::CommandHandler name(const CommandContext& context, std::string_view) {
  return constant_handler(context.product_name);
}

bridge::CommandHandler identifier(const CommandContext& context, std::string_view) {
  return constant_handler(context.identifier);
}

bridge::CommandHandler kestrel_version(const CommandContext&, std::string_view) {
  return constant_handler(std::string(kKestrelVersion));
}

bridge::CommandHandler supports_multiple_windows(const CommandContext&, std::string_view) {
  return constant_handler(true);
}

bridge::CommandHandler bundle_type(const CommandContext&, std::string_view) {
  // A package kind without a name is answered with null, not with a rejection.
  return sync_handler([](const Invocation&, const json&) -> CommandResult {
    auto name = updater::bundle_kind_name(updater::bundle_kind());
    return name ? json(std::string(*name)) : json(nullptr);
  });
}

bridge::CommandHandler register_listener(const CommandContext& context, std::string_view) {
  // The label comes from the invocation and not from the arguments, so a listener is registered
  // for the web view that made the call.
  return with_event_hub(context, [](EventHub& hub, const Invocation& call, const json& args) {
    return hub.register_app_listener(call.webview_label, args);
  });
}

bridge::CommandHandler remove_listener(const CommandContext& context, std::string_view) {
  return with_event_hub(context, [](EventHub& hub, const Invocation& call, const json& args) {
    return hub.remove_app_listener(call.webview_label, args);
  });
}

}  // namespace mv::commands::app_cmd
