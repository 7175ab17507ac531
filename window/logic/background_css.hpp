#pragma once
// The style rule that paints a window's background colour.

#include <string>

#include "core/config.hpp"

namespace mv::window {

// One rule for `window` with a background-color: rgba(R,G,B,A) declaration,
// alpha as the alpha byte divided by 255.
std::string background_css(const Rgba& color);

}  // namespace mv::window
