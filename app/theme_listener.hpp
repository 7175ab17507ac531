#pragma once
// Follows the desktop's colour-scheme preference: a private session-bus
// connection subscribed to the portal's "SettingChanged" signal, served by a
// background thread for the life of the process.

#include <functional>
#include <optional>
#include <string>

#include "core/config.hpp"

namespace mv {

// Starts the listener. `on_change` runs on the listener thread and must only
// hand the theme over to the main thread. Returns the connection's unique bus
// name, or nothing, silently, when the bus cannot be reached or the
// subscription fails.
std::optional<std::string> start_theme_listener(std::function<void(Theme)> on_change);

}  // namespace mv
