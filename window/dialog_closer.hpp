#pragma once
// A window closes even while one of the client's dialogs is open (a print
// dialog, a file chooser, a colour chooser, any other window the toolkit or
// the engine opens for it). A modal dialog holds a grab that makes the
// toolkit drop the window's close request, and some run a loop of their own
// that keeps the run loop from ending; so the dialogs are closed first, as a
// player's close would, and the window after them. Main thread.

#include <cstdint>
#include <functional>

#include "window/window_registry.hpp"

namespace mv::window {

// How long dialogs get to close by themselves before they are destroyed.
inline constexpr unsigned kDialogGraceMs = 1000;

// Closes the dialogs of the window `id` with a delete event each (a dialog
// answers it as Cancel), then calls `then` with the window's record once no
// dialog of it is left and no grab holds its input, from the main loop. After
// kDialogGraceMs the dialogs still there are destroyed and their grabs
// released. Without dialogs, `then` runs at once. `then` does not run when
// the window is gone meanwhile.
void close_dialogs_then(WindowRegistry& registry, std::uint32_t id, std::function<void(WindowRecord&)> then);

// Whether `dialog` is being closed because its window closes (not by the
// player's answer to it).
bool closing_with_its_window(GtkWindow* dialog);

// Lets a close request from the window manager reach a window whose dialog
// holds the toolkit's grab: it becomes the window's close request, which
// closes the dialogs first. Installed once, after GTK is initialised.
void deliver_close_requests_past_dialogs(std::weak_ptr<WindowRegistry> registry);

}  // namespace mv::window
