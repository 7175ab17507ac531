#pragma once
// The window side of what web views ask of their windows: presenting a
// window and asking the player on it. Main thread.

#include <memory>

#include "webview/window_hooks.hpp"
#include "window/window_registry.hpp"

namespace mv::window {

// Hooks that act on the windows of the registry in `registry`. The registry
// is built with the hooks, so it is reached through a slot filled once it
// exists; before that, and after it is gone, the hooks do nothing and answer
// no.
std::shared_ptr<const webview::WindowHooks> view_hooks(std::shared_ptr<std::weak_ptr<WindowRegistry>> registry);

}  // namespace mv::window
