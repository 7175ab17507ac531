/*
 * Holds the rules for event names and targets, the host's table of listeners, and the scripts that
 * keep the pages in step with it. A target arrives as JSON, is stored with its listener under a
 * new id, and is later compared with the target of an emitted event. The listen script writes that
 * id into the page's registry, and the emit script passes matching ids to a function in the page.
 * The table is guarded by one mutex, and lookups hand out copies, so callers work without the
 * lock.
 */
#include "bridge/events.hpp"

#include <array>
#include <utility>

#include "bridge/page_scripts.hpp"

namespace mv::bridge {
namespace {

using Kind = EventTarget::Kind;

// Used for both reading and writing JSON. A new kind needs an entry here, or it is refused on
// input and written without its "kind"; `has_label` must also be right for it.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

bool has_label(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

// A labelled target seen as a window, a web view, or both.
bool is_window(Kind kind) { return kind == Kind::Window || kind == Kind::WebviewWindow; }
bool is_webview(Kind kind) { return kind == Kind::Webview || kind == Kind::WebviewWindow; }

}  // namespace

// The explicit ranges do not depend on the locale, and bytes of non-ASCII UTF-8 characters fall
// outside them. An empty name passes.
bool is_valid_event_name(std::string_view name) {
  for (unsigned char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

std::string invalid_event_name_message(std::string_view name) {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value) {
  // The string "main" becomes an AnyLabel target with the label "main".
  if (value.is_string()) return EventTarget{Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string())
    return std::unexpected("invalid event target: expected an object with a kind");
  const std::string kind = value["kind"].get<std::string>();
  for (const auto& [k, name] : kKindNames) {
    if (name != kind) continue;
    // A label given with Any or App is dropped, so such targets compare equal whatever the page
    // sent.
    if (!has_label(k)) return EventTarget{k, {}};
    if (!value.contains("label") || !value["label"].is_string())
      return std::unexpected("invalid event target: kind " + kind + " needs a label");
    return EventTarget{k, value["label"].get<std::string>()};
  }
  return std::unexpected("invalid event target kind: " + kind);
}

nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, name] : kKindNames)
    if (k == target.kind) out["kind"] = name;
  if (has_label(target.kind)) out["label"] = target.label;
  return out;
}

// The order of the tests carries the rule. App is settled before labels are compared, so AnyLabel
// does not reach an App listener. With the label "main" on both sides, Window matches
// WebviewWindow, but Window does not match Webview.
bool target_matches(const EventTarget& listener, const EventTarget& sent) {
  if (listener.kind == Kind::Any || sent.kind == Kind::Any) return true;
  if (listener.kind == Kind::App || sent.kind == Kind::App) return listener.kind == sent.kind;
  if (listener.label != sent.label) return false;
  if (listener.kind == Kind::AnyLabel || sent.kind == Kind::AnyLabel) return true;
  return (is_window(listener.kind) && is_window(sent.kind)) || (is_webview(listener.kind) && is_webview(sent.kind));
}

std::uint32_t EventListeners::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  // Ids count up from 0 and are not handed out again after a removal, unless the 32-bit counter
  // wraps; an entry still stored under a repeated id would then be replaced.
  std::uint32_t id = next_id_++;
  listeners_.insert_or_assign(id, std::move(listener));
  return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // An id paired with the wrong event name removes nothing.
  if (it == listeners_.end() || it->second.event != event) return false;
  listeners_.erase(it);
  return true;
}

bool EventListeners::unlisten_handler(std::string_view event, std::uint32_t id, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // All three values must agree, otherwise the listener stays.
  if (it == listeners_.end() || it->second.event != event || it->second.handler != handler) return false;
  listeners_.erase(it);
  return true;
}

void EventListeners::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  // The id counter is left as it is, so listeners of the new page get ids the old page did not
  // have.
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webview; });
}

// The ids of a web view come out in ascending order, because the table is sorted by id. A web view
// without a match gets no entry, which lets `has_listener` test for an empty map. The result is a
// snapshot: a listener may be removed before the caller uses it.
std::map<std::string, std::vector<std::uint32_t>> EventListeners::matching(std::string_view event,
                                                                           const EventTarget& sent) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::vector<std::uint32_t>> out;
  for (const auto& [id, listener] : listeners_)
    if (listener.event == event && target_matches(listener.target, sent)) out[listener.webview].push_back(id);
  return out;
}

std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler) {
  const std::string registry = "window['" + std::string(kListenersObjectName) + "']";
  // As JSON text the name is already quoted and escaped for use as a property key.
  const std::string name = nlohmann::json(event).dump();
  // The registry and the entry for the event are created by the first listener that needs them.
  // They have no prototype, so an event called "constructor" is not mistaken for an existing
  // entry. Event "saved" with id 3, handler 7 and target Any stores { target: {"kind":"Any"},
  // handlerId: 7 } under '3'. Being configurable, that property can later be deleted or defined
  // anew.
  return "(function () {\n"
         "  if (" +
         registry +
         " === undefined) {\n"
         "    Object.defineProperty(window, '" +
         std::string(kListenersObjectName) +
         "', { value: Object.create(null) });\n"
         "  }\n"
         "  if (" +
         registry + "[" + name +
         "] === undefined) {\n"
         "    " +
         registry + "[" + name +
         "] = Object.create(null);\n"
         "  }\n"
         "  Object.defineProperty(" +
         registry + "[" + name + "], '" + std::to_string(event_id) + "', { value: { target: " + to_json(target).dump() +
         ", handlerId: " + std::to_string(handler) +
         " }, configurable: true });\n"
         "})()";
}

std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids) {
  // The name goes between single quotes as it is, so it must have passed `is_valid_event_name`,
  // and the payload must be valid JSON text. A page without the listener function ignores the
  // event. For "saved", payload 1 and ids 3 and 5, the call is fn({event: 'saved', payload: 1},
  // [3,5]).
  return "(function () { const fn = window['" + std::string(kListenersFunctionName) + "']; fn && fn({event: '" +
         std::string(event) + "', payload: " + std::string(payload_json) + "}, " + nlohmann::json(ids).dump() +
         ") })()";
}

}  // namespace mv::bridge
