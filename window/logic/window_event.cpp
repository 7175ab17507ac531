/*
 * Translates window events into the named events a page receives. page_event_for() visits the
 * variant, and the overload for the held type builds the name and payload.
 */
#include "window/logic/window_event.hpp"

namespace mv::window {
namespace {

// std::visit needs an overload for every alternative, so a new window event does not compile until
// its page event, or the lack of one, is decided here.
struct ToPageEvent {
  std::optional<PageEvent> operator()(const window_event::Moved& e) const {
    return PageEvent{"kestrel://move", {{"x", e.x}, {"y", e.y}}};
  }
  std::optional<PageEvent> operator()(const window_event::Resized& e) const {
    return PageEvent{"kestrel://resize", {{"width", e.width}, {"height", e.height}}};
  }
  std::optional<PageEvent> operator()(const window_event::CloseRequested&) const {
    return PageEvent{"kestrel://close-requested", nullptr};
  }
  std::optional<PageEvent> operator()(const window_event::Destroyed&) const {
    return PageEvent{"kestrel://destroyed", nullptr};
  }
  std::optional<PageEvent> operator()(const window_event::Focused& e) const {
    // One window event becomes two page events: the name carries the state, so no payload is
    // needed.
    return PageEvent{e.focused ? "kestrel://focus" : "kestrel://blur", nullptr};
  }
  std::optional<PageEvent> operator()(const window_event::ThemeChanged& e) const {
    return PageEvent{"kestrel://theme-changed", e.theme == Theme::Dark ? "dark" : "light"};
  }
  // Input text stays with the window's listeners and raises no page event.
  std::optional<PageEvent> operator()(const window_event::InputText&) const { return std::nullopt; }
};

}  // namespace

std::optional<PageEvent> page_event_for(const WindowEvent& event) { return std::visit(ToPageEvent{}, event); }

}  // namespace mv::window
