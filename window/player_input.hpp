#pragma once
// Whether the player has done anything in a window yet. Main thread.

#include <functional>

#include "window/window_record.hpp"

namespace mv::window {

// Calls `first_input` once, at the player's first key press, click, scroll
// or touch in the window, its web view included. Keys are seen where the
// window receives them, before any handler of its own (F11 counts too);
// pointer and touch input where the view receives it, before the page.
void watch_player_input(WindowRecord& record, std::function<void()> first_input);

}  // namespace mv::window
