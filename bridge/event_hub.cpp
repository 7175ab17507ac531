/*
 * Carries out the event commands of pages and sends host events to the pages that listen. Each
 * command checks its arguments in turn and returns the first error before anything changes.
 * Listening records the listener on the host, then runs a script that stores the same id in the
 * page, so both sides share one numbering. Emitting goes the other way: the host record is matched
 * against the target, and each matching web view gets a script naming its own ids.
 */
#include "bridge/event_hub.hpp"

namespace mv::bridge {
namespace {

using nlohmann::json;

// The name check is also what lets the emit script place the name between quotes without escaping
// it.
std::expected<std::string, std::string> event_arg(const json& args, std::string_view command) {
  auto event = required_arg<std::string>(args, command, "event");
  if (!event) return event;
  if (!is_valid_event_name(*event)) return std::unexpected(std::string(kInvalidEventNameArgument));
  return event;
}

// A missing payload is delivered as null. The key is tested first because reading an absent key of
// a const JSON object is undefined behaviour.
json payload_arg(const json& args) { return args.is_object() && args.contains("payload") ? args["payload"] : json(); }

}  // namespace

CommandResult EventHub::add_listener(const std::string& webview, std::string event, EventTarget target,
                                     std::uint32_t handler) {
  // The host assigns the id, so this must come before the script that carries it. Event and target
  // are copied here because the script still needs them.
  std::uint32_t id = listeners_.listen({event, target, handler, webview});
  // The page's registry learns of the listener before its promise settles,
  // so no event sent after the answer can miss it.
  evaluate_(webview, listen_script(event, id, target, handler));
  return json(id);
}

CommandResult EventHub::listen(const std::string& webview, const json& args) {
  auto event = event_arg(args, "listen");
  if (!event) return std::unexpected(event.error());
  auto handler = required_arg<std::uint32_t>(args, "listen", "handler");
  if (!handler) return std::unexpected(handler.error());
  // Without a target, or with null, this stays Any and the listener hears the event whatever
  // target it was sent to.
  EventTarget target;
  if (args.contains("target") && !args["target"].is_null()) {
    auto parsed = parse_event_target(args["target"]);
    if (!parsed) return std::unexpected(invalid_arg("listen", "target", parsed.error()));
    target = *parsed;
  }
  return add_listener(webview, std::move(*event), std::move(target), *handler);
}

CommandResult EventHub::unlisten(const json& args) {
  auto event = event_arg(args, "unlisten");
  if (!event) return std::unexpected(event.error());
  auto id = required_arg<std::uint32_t>(args, "unlisten", "eventId");
  if (!id) return std::unexpected(id.error());
  // The result is ignored, so an unknown or already removed id also answers null. Only the host
  // record changes here; no script is sent to the page.
  listeners_.unlisten(*event, *id);
  return json();
}

CommandResult EventHub::emit(const json& args) {
  auto event = event_arg(args, "emit");
  if (!event) return std::unexpected(event.error());
  deliver(*event, payload_arg(args), EventTarget::any());
  return json();
}

CommandResult EventHub::emit_to(const json& args) {
  auto event = event_arg(args, "emit_to");
  if (!event) return std::unexpected(event.error());
  // Unlike for "listen", the target is mandatory here, and a null one fails in the parser below.
  if (!args.contains("target")) return std::unexpected(invalid_arg("emit_to", "target", "missing required key target"));
  auto target = parse_event_target(args["target"]);
  if (!target) return std::unexpected(invalid_arg("emit_to", "target", target.error()));
  deliver(*event, payload_arg(args), *target);
  return json();
}

CommandResult EventHub::register_app_listener(const std::string& webview, const json& args) {
  auto event = event_arg(args, "register_listener");
  if (!event) return std::unexpected(event.error());
  auto handler = required_arg<std::uint32_t>(args, "register_listener", "handler");
  if (!handler) return std::unexpected(handler.error());
  // The target is fixed to App, so a "target" argument has no effect. The answer is the event id,
  // as for "listen".
  return add_listener(webview, std::move(*event), EventTarget{EventTarget::Kind::App, {}}, *handler);
}

CommandResult EventHub::remove_app_listener(const std::string& webview, const json& args) {
  auto event = event_arg(args, "remove_listener");
  if (!event) return std::unexpected(event.error());
  auto handler = required_arg<std::uint32_t>(args, "remove_listener", "handler");
  if (!handler) return std::unexpected(handler.error());
  // The match returns a copy, so listeners can be removed while looping over it. Handler ids are
  // compared only within the calling web view; the same number in another page is left alone.
  // Finding nothing to remove is no error.
  for (const auto& [view, ids] : listeners_.matching(*event, EventTarget{EventTarget::Kind::App, {}})) {
    if (view != webview) continue;
    for (auto id : ids) listeners_.unlisten_handler(*event, id, *handler);
  }
  return json();
}

std::expected<void, std::string> EventHub::emit_event(std::string_view event, const json& payload,
                                                      const EventTarget& target) {
  // `deliver` does not check the name itself, so each caller has to do it first.
  if (!is_valid_event_name(event)) return std::unexpected(invalid_event_name_message(event));
  deliver(event, payload, target);
  return {};
}

void EventHub::deliver(std::string_view event, const json& payload, const EventTarget& target) {
  // Invalid UTF-8 in the payload is replaced, since the default setting would throw. The text is
  // made once and shared by the scripts of all matching web views.
  std::string payload_text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  // The matching is finished and its lock released before the first script runs.
  for (const auto& [webview, ids] : listeners_.matching(event, target))
    evaluate_(webview, emit_script(event, payload_text, ids));
}

}  // namespace mv::bridge
