#pragma once
// A window's signals: state tracking, the window events they raise, border
// resizing, and the close and destroy sequence. Main thread.

#include "window/window_registry.hpp"

namespace mv::window {

// Keeps the tracked geometry, state flags and scale factor current.
void track_window_state(WindowRecord& record);

// Queues the event wiring, processed from the main context once the window
// exists.
void queue_event_wiring(WindowRecord& record);

// A close request: the listeners may prevent it; otherwise the window's
// dialogs are closed and then the window is destroyed.
void request_close(WindowRegistry& registry, WindowRecord& record);

// Destroys the web view, then the window. `record` is gone afterwards.
void destroy_window(WindowRecord& record);

}  // namespace mv::window
