/*
 * Builds the style rule for a window's background from a colour's four channels.
 */
#include "window/logic/background_css.hpp"

#include <charconv>

namespace mv::window {

std::string background_css(const Rgba& c) {
  char alpha[32];
  // std::to_chars ignores the locale, so the decimal separator stays a point: 51 gives 0.2, 255
  // gives 1.
  auto end = std::to_chars(alpha, alpha + sizeof alpha, static_cast<double>(c.a) / 255.0).ptr;
  return "\n    window {\n        background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
         std::to_string(c.b) + "," + std::string(alpha, end) + ");\n    }\n    ";
}

}  // namespace mv::window
