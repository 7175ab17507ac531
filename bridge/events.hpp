#pragma once
// Events: pages listen for named notifications; the host and pages emit them
// to the web views whose listeners match.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::bridge {

// The refusal when a command argument names an invalid event.
inline constexpr std::string_view kInvalidEventNameArgument =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// ASCII letters, digits, "-", "/", ":" and "_" only.
bool is_valid_event_name(std::string_view name);
// The message of the host's own event functions for an invalid name.
std::string invalid_event_name_message(std::string_view name);

// Whose events a listener wants, or to whom an event is sent.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

  static EventTarget any() { return {}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

// {"kind": ..., "label": ...}; a bare string names a label of any kind.
std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value);
nlohmann::json to_json(const EventTarget& target);

// Whether a listener registered for `listener` receives an event sent to
// `sent`. A listener for Any hears everything, an event sent to Any reaches
// every listener; otherwise kinds and labels must agree, where AnyLabel
// stands for every kind with that label and WebviewWindow for both a window
// and a web view.
bool target_matches(const EventTarget& listener, const EventTarget& sent);

// The host's record of page listeners, keyed by event id.
class EventListeners {
 public:
  struct Listener {
    std::string event;
    EventTarget target;
    std::uint32_t handler = 0;
    std::string webview;  // label of the web view whose page listens
  };

  // Records a listener and returns its new event id.
  std::uint32_t listen(Listener listener);
  // Removes the listener `id` of `event`; false when there is none.
  bool unlisten(std::string_view event, std::uint32_t id);
  // Removes the listener `id` of `event` when its handler is `handler`.
  bool unlisten_handler(std::string_view event, std::uint32_t id, std::uint32_t handler);
  // Forgets every listener of a web view, whose page registry is gone.
  void forget_webview(std::string_view webview);

  // Event ids per web view label of the listeners of `event` matching `sent`.
  std::map<std::string, std::vector<std::uint32_t>> matching(std::string_view event, const EventTarget& sent) const;
  bool has_listener(std::string_view event, const EventTarget& sent) const { return !matching(event, sent).empty(); }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, Listener> listeners_;
};

// The script that records a listener in the page's registry.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler);

// The script that delivers an event to the page listeners `ids`.
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids);

}  // namespace mv::bridge
