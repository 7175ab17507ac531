#pragma once
// Window events: what happens to a window, in physical pixels, as passed to
// the window's listeners, and the page event each one becomes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "webview/logic/page_event.hpp"

namespace mv::window {

namespace window_event {
struct Moved {
  std::int32_t x = 0, y = 0;
};
struct Resized {
  std::uint32_t width = 0, height = 0;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
};
struct InputText {
  std::string text;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested, window_event::Destroyed,
                 window_event::Focused, window_event::ThemeChanged, window_event::InputText>;

// A listener of one window's events. For a close request, returning true
// prevents the close; the result is ignored for every other event.
using WindowEventListener = std::function<bool(const WindowEvent&)>;

using webview::PageEvent;

// The page event a window event raises; none for input text.
std::optional<PageEvent> page_event_for(const WindowEvent& event);

}  // namespace mv::window
