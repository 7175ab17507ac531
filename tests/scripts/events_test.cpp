/*
 * Checks the event bridge: which event names are accepted, how a target is written to JSON and
 * read back, which listener targets hear which sent targets, and the script text for emitting and
 * listening. The registry test follows listeners through their life: ids given by listen() are
 * found again by matching(), taken out one at a time by unlisten() and dropped per webview by
 * forget_webview(). The script tests compare text only; no script engine runs them.
 */
#include <gtest/gtest.h>

#include "bridge/events.hpp"

namespace mv::bridge {
namespace {

using Kind = EventTarget::Kind;

TEST(EventName, OnlyAlphanumericAndFourMarks) {
  for (const char* good : {"kestrel://resize", "a-b_c/d:e", "ABC123"}) EXPECT_TRUE(is_valid_event_name(good)) << good;
  // The accented letter shows that "alphanumeric" means ASCII here, and "x\n" that the whole name
  // is checked, not just its start.
  for (const char* bad : {"a b", "a.b", "é", "a'b", "x\n", "a\\b", "a\"b"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  EXPECT_EQ(invalid_event_name_message("a b"), "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
  EXPECT_EQ(kInvalidEventNameArgument, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST(EventTargetJson, RoundTripsAndRefuses) {
  for (const auto& t : {EventTarget{Kind::Any, ""}, EventTarget{Kind::App, ""}, EventTarget{Kind::Window, "main"},
                        EventTarget{Kind::WebviewWindow, "w"}, EventTarget{Kind::AnyLabel, "x"}}) {
    auto back = parse_event_target(to_json(t));
    ASSERT_TRUE(back) << to_json(t);
    EXPECT_EQ(*back, t);
  }
  EXPECT_EQ(to_json(EventTarget::window("main")).dump(), R"({"kind":"Window","label":"main"})");
  // A bare string is shorthand for an AnyLabel target with that label.
  EXPECT_EQ(parse_event_target("main").value(), (EventTarget{Kind::AnyLabel, "main"}));
  // Bad input gives an empty result: a Window without its label, a kind that does not exist, and a
  // value that is neither object nor string.
  EXPECT_FALSE(parse_event_target(nlohmann::json{{"kind", "Window"}}));
  EXPECT_FALSE(parse_event_target(nlohmann::json{{"kind", "Tray"}}));
  EXPECT_FALSE(parse_event_target(42));
}

// One row of the table: whether a listener registered for `listener` hears an event sent to
// `sent`.
struct MatchCase {
  EventTarget listener, sent;
  bool match;
};

TEST(EventTargetMatch, Table) {
  const EventTarget any{}, app{Kind::App, ""}, win{Kind::Window, "main"}, view{Kind::Webview, "main"},
      both{Kind::WebviewWindow, "main"}, label{Kind::AnyLabel, "main"}, other{Kind::Window, "other"};
  // Any matches from either side. A Window and a Webview with the same label do not hear each
  // other, but WebviewWindow "main" matches both, and AnyLabel goes by the label alone. App does
  // not match a labelled window in either direction.
  const MatchCase cases[] = {
      {any, win, true},      {win, any, true},   {win, win, true},   {win, other, false}, {win, view, false},
      {win, both, true},     {view, both, true}, {both, view, true}, {label, view, true}, {view, label, true},
      {label, other, false}, {app, app, true},   {app, win, false},  {win, app, false},   {any, app, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target_matches(c.listener, c.sent), c.match) << to_json(c.listener) << " hearing " << to_json(c.sent);
}

TEST(EventListeners, ListenMatchUnlistenForget) {
  EventListeners listeners;
  auto a = listeners.listen({"kestrel://resize", EventTarget::window("main"), 100, "main"});
  auto b = listeners.listen({"kestrel://resize", EventTarget::any(), 101, "second"});
  auto c = listeners.listen({"other", EventTarget::any(), 102, "main"});
  EXPECT_NE(a, b);
  // The result is grouped by the webview label given last to listen(), so one event yields a
  // separate id list for "main" and for "second".
  auto hits = listeners.matching("kestrel://resize", EventTarget::window("main"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits["main"], std::vector<std::uint32_t>{a});
  EXPECT_EQ(hits["second"], std::vector<std::uint32_t>{b});
  // Listener a wants window "main" and drops out; only b, which listens to any target, is left.
  EXPECT_EQ(listeners.matching("kestrel://resize", EventTarget::window("other")).size(), 1u);
  EXPECT_FALSE(listeners.unlisten("other", a));  // wrong event
  EXPECT_TRUE(listeners.unlisten("kestrel://resize", a));
  EXPECT_FALSE(listeners.unlisten("kestrel://resize", a));
  // This removes c although its target is Any: the webview that registered a listener decides, not
  // the target. Listener b belongs to "second" and survives.
  listeners.forget_webview("main");
  EXPECT_FALSE(listeners.has_listener("other", EventTarget::any()));
  EXPECT_TRUE(listeners.has_listener("kestrel://resize", EventTarget::any()));
  (void)c;
}

TEST(EventScripts, EmitText) {
  // The payload is already JSON and goes in as it stands. `fn &&` makes the script do nothing in a
  // page where the listener function has not been defined.
  EXPECT_EQ(emit_script("kestrel://resize", R"({"width":10,"height":20})", {3, 4}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'kestrel://resize', payload: {\"width\":10,\"height\":20}}, [3,4]) })()");
  EXPECT_EQ(emit_script("e", "null", {}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
            "fn({event: 'e', payload: null}, []) })()");
}

TEST(EventScripts, ListenText) {
  std::string script = listen_script("kestrel://close-requested", 5, EventTarget::window("main"), 77);
  EXPECT_NE(script.find("Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: "
                        "Object.create(null) })"),
            std::string::npos)
      << script;
  // An object made with a null prototype inherits no keys, so an event name such as "constructor"
  // cannot hit a built-in property.
  EXPECT_NE(script.find("window['__internal_unstable_listeners_object_id__'][\"kestrel://close-requested\"] = "
                        "Object.create(null)"),
            std::string::npos)
      << script;
  // The event id 5 is the property's key and the handler id 77 part of its value. `configurable:
  // true` is what lets the property be deleted later.
  EXPECT_NE(script.find("'5', { value: { target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 77 }, "
                        "configurable: true }"),
            std::string::npos)
      << script;
}

}  // namespace
}  // namespace mv::bridge
