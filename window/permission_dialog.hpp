#pragma once
// The dialog that asks the player whether the game may use a device or read
// the clipboard, on the game's window. Main thread.

#include <functional>

#include "webview/window_hooks.hpp"
#include "window/window_registry.hpp"

namespace mv::window {

// Shows "<host> wants to <what>" with Allow and Don't allow on the window
// labelled `label`, without waiting; `answer` runs once: true for Allow,
// false for Don't allow, Escape, closing the dialog or the window going away.
// Without such a window it runs at once with false.
void ask_on_window(WindowRegistry& registry, const std::string& label, const webview::PermissionQuestion& question,
                   std::function<void(bool)> answer);

}  // namespace mv::window
