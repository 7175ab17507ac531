#pragma once
// The update bar across the top of a window: the progress of a download
// that takes a while, or a release that is ready with a "Restart now"
// button, the release's notes and, unless the release is required, a close
// button that hides it. It never takes the keyboard from the
// game: showing it moves no focus, and a click on its buttons leaves the
// focus where it was. While the window is fullscreen it stays hidden and it
// comes back when fullscreen ends. While it shows, a game controller works
// it too (see BarController). Main thread.

#include <functional>
#include <string>

#include "window/logic/update_bar_state.hpp"
#include "window/window_record.hpp"

namespace mv::window {

// Shows (or updates) a download's progress; see UpdateBarState.
void show_update_progress(WindowRecord& record, std::string text);
void end_update_progress(WindowRecord& record);
// Shows that a release is ready, with the first line of its notes and a
// "What's new" button that opens them all; "Restart now" calls `restart`
// once and hides the bar until the release is offered again. A required
// release's bar has no close button.
void show_update_ready(WindowRecord& record, UpdateReady ready, std::function<void()> restart);

}  // namespace mv::window
