#pragma once
// Ending windows without asking their pages, as the end of the program does
// it (a termination signal). Main thread.

#include "window/window_registry.hpp"

namespace mv::window {

// Destroys every open window the way a close that nobody prevents does: its
// dialogs first, then the web view, then the window, whose destruction writes
// the window state and, with the last window, asks the run loop to end. A
// window with dialogs open goes once they are closed, from the main loop.
void close_every_window(WindowRegistry& registry);

}  // namespace mv::window
