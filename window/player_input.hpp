#pragma once
// Whether the player has done anything in a window yet. Main thread.

#include <functional>

#include "window/window_record.hpp"

namespace mv::window {

// Calls `first_input` once, at the player's first key press, click, scroll
// or touch in the window, its web view included. The view's record keeps
// the player's input; keys are seen where the window receives them too,
// before any handler of its own (F11 counts).
void watch_player_input(WindowRecord& record, std::function<void()> first_input);

}  // namespace mv::window
