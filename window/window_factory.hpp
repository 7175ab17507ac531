#pragma once
// Creation of a configured window with its web view. Main thread only.

#include <expected>
#include <string>

#include "core/app_handle.hpp"
#include "window/window_registry.hpp"

namespace mv::window {

// Creates the window described by `config` in `registry`, shows it and
// starts loading its URL. The error's text is reported as
// "Failed to setup app: " + text.
std::expected<void, std::string> create_window(const AppHandle& app, WindowRegistry& registry,
                                               const WindowConfig& config);

}  // namespace mv::window
