#pragma once
// Builds a configured top-level window. Main thread.

#include <expected>
#include <string>

#include "window/window_registry.hpp"

namespace mv::window {

// Builds and shows the window and inserts it into the registry. The web view
// is added afterwards, into the record's content box.
std::expected<WindowRecord*, std::string> build_window(const AppHandle& app, WindowRegistry& registry,
                                                       const WindowConfig& config);

}  // namespace mv::window
