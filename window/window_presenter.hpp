#pragma once
// Brings a window to the front for a start that another process handed over
// to this one. Main thread.

#include <string>

#include "window/window_registry.hpp"

namespace mv::window {

// Shows, unminimises, raises and focuses the window with `label`, passing on
// the activation token of the start (empty when there is none). Nothing
// happens when the window does not exist (yet, or any more).
void present_window(WindowRegistry& registry, const std::string& label, const std::string& activation_token);

}  // namespace mv::window
