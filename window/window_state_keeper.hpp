#pragma once
// Keeps the main window as the player left it between runs: the saved state
// in the data directory is applied when the window is built, and the state
// is saved again when the window closes, or when the program ends with the
// window still open (a restart after an update). Main thread.

#include "window/window_record.hpp"

namespace mv::window {

// Before the window is shown: applies the saved state when it fits one of the
// current monitors (otherwise the configured size stays), and starts following
// the window's size, position and state. Only the main window of a persistent
// data directory is kept.
void restore_window_state(WindowRecord& record);

// Writes the state now, while the window is still on the screen with the
// geometry of the moment: its destruction takes the window off the screen
// before the "destroy" signal, where the state is otherwise written from the
// last geometry that had settled. Once per window.
void save_window_state(WindowRecord& record);

// Once the web view exists: a fullscreen request of the page is the page's,
// not the player's, and is not saved.
void follow_page_fullscreen(WindowRecord& record);

}  // namespace mv::window
