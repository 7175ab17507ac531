#pragma once
// The dialog that asks the player whether the game may use a device or read
// the clipboard, on the game's window. Main thread.

#include <functional>
#include <optional>

#include "webview/window_hooks.hpp"
#include "window/window_registry.hpp"

namespace mv::window {

// Shows "<host> wants to <what>" with Allow and Don't allow on the window
// labelled `label`, without waiting; `answer` runs once: true for Allow,
// false for Don't allow, Escape or the dialog's own close button, none when
// the dialog goes with its window (the game closing, a termination signal).
// Without such a window it runs at once with none.
void ask_on_window(WindowRegistry& registry, const std::string& label, const webview::PermissionQuestion& question,
                   std::function<void(std::optional<bool>)> answer);

}  // namespace mv::window
