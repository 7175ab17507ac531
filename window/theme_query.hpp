#pragma once
// Asks the desktop portal for the colour-scheme preference.

#include <optional>

#include "core/config.hpp"

namespace mv::window {

// One blocking "Read" call of the portal's settings interface on a private
// session-bus connection, waiting at most 5000 ms. None on any failure.
std::optional<Theme> query_portal_theme();

}  // namespace mv::window
