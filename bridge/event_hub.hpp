#pragma once
// The host side of events: the event plugin's commands, and emission from
// the host (window and drag-and-drop events) to the pages that listen.

#include <functional>
#include <string>
#include <string_view>

#include "bridge/command_args.hpp"
#include "bridge/events.hpp"

namespace mv::bridge {

class EventHub {
 public:
  // Evaluates a script in the page of the web view labelled `webview`.
  // Callable from any thread.
  using EvaluateIn = std::function<void(const std::string& webview, std::string script)>;

  explicit EventHub(EvaluateIn evaluate) : evaluate_(std::move(evaluate)) {}

  // "listen" from the page of `webview`: {event, target, handler}; answers
  // the new event id, which "unlisten" takes.
  CommandResult listen(const std::string& webview, const nlohmann::json& args);
  // "unlisten": {event, eventId}.
  CommandResult unlisten(const nlohmann::json& args);
  // "emit": {event, payload}, to every listener of the event.
  CommandResult emit(const nlohmann::json& args);
  // "emit_to": {target, event, payload}, to the listeners matching target.
  CommandResult emit_to(const nlohmann::json& args);
  // The app plugin's listener commands: listeners for events sent to the
  // application, registered and removed by handler id.
  CommandResult register_app_listener(const std::string& webview, const nlohmann::json& args);
  CommandResult remove_app_listener(const std::string& webview, const nlohmann::json& args);

  // Emits from the host; refuses an invalid event name.
  std::expected<void, std::string> emit_event(std::string_view event, const nlohmann::json& payload,
                                              const EventTarget& target);
  bool has_listener(std::string_view event, const EventTarget& target) const {
    return listeners_.has_listener(event, target);
  }
  // The page of `webview` was replaced: its registry and listeners are gone.
  void forget_webview(const std::string& webview) { listeners_.forget_webview(webview); }

 private:
  CommandResult add_listener(const std::string& webview, std::string event, EventTarget target, std::uint32_t handler);
  void deliver(std::string_view event, const nlohmann::json& payload, const EventTarget& target);

  EvaluateIn evaluate_;
  EventListeners listeners_;
};

}  // namespace mv::bridge
