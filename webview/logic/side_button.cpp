/*
 * Keeps the held side buttons as a bit mask and writes a script that replays one press or release
 * as a DOM MouseEvent. record() has to run before side_button_script(), which takes the mask as it
 * stands after the event.
 */
#include "webview/logic/side_button.hpp"

#include <cmath>
#include <string_view>

namespace mv::webview {
namespace {

constexpr std::uint32_t kBackBit = 8;
constexpr std::uint32_t kForwardBit = 16;

// Any button but back gives the forward bit, so record() first turns other buttons away with
// dom_button().
std::uint32_t side_bit(unsigned gdk_button) { return gdk_button == kGdkBackButton ? kBackBit : kForwardBit; }

std::string_view js_bool(bool b) { return b ? "true" : "false"; }

// Converting NaN or an infinity to an integer is undefined in C++, so both become 0; 12.9 gives
// 12.
long long truncated(double v) { return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0; }

}  // namespace

std::optional<int> dom_button(unsigned gdk_button) {
  if (gdk_button == kGdkBackButton) return 3;
  if (gdk_button == kGdkForwardButton) return 4;
  return std::nullopt;
}

bool SideButtonState::record(const SideButtonEvent& event) {
  if (!dom_button(event.gdk_button)) return false;
  if (event.press)
    mask_ |= side_bit(event.gdk_button);
  else
    mask_ &= ~side_bit(event.gdk_button);
  return true;
}

std::string side_button_script(const SideButtonEvent& event, std::uint32_t side_mask) {
  // A back press with the primary button held gives 8 | 1 = 9; on the back button's release its
  // bit is already gone, which leaves 1.
  std::uint32_t buttons = side_mask;
  if (event.primary) buttons |= 1;
  if (event.secondary) buttons |= 2;
  if (event.middle) buttons |= 4;
  const std::string x = std::to_string(truncated(event.x));
  const std::string y = std::to_string(truncated(event.y));
  const int detail = event.click_count > 0 ? event.click_count : 1;
  std::string s;
  s += "(function () {\n";
  // elementFromPoint gives null for a point outside the viewport; the event then goes to the
  // document.
  s += "  const target = document.elementFromPoint(" + x + ", " + y + ") || document;\n";
  s += "  target.dispatchEvent(new MouseEvent('";
  s += event.press ? "mousedown" : "mouseup";
  s += "', {\n";
  s += "    view: window,\n";
  s += "    button: " + std::to_string(dom_button(event.gdk_button).value_or(0)) + ",\n";
  s += "    buttons: " + std::to_string(buttons) + ",\n";
  s += "    x: " + x + ", clientX: " + x + ", layerX: " + x + ", pageX: " + x + ",\n";
  s += "    y: " + y + ", clientY: " + y + ", layerY: " + y + ", pageY: " + y + ",\n";
  s += "    screenX: Math.trunc(window.screenX + " + x + "), screenY: Math.trunc(window.screenY + " + y + "),\n";
  s += "    bubbles: true, detail: " + std::to_string(detail) +
       ", cancelBubble: false, cancelable: true, composed: true,\n";
  s += "    ctrlKey: " + std::string(js_bool(event.ctrl)) + ", metaKey: " + std::string(js_bool(event.super)) +
       ", shiftKey: " + std::string(js_bool(event.shift)) + ", altKey: " + std::string(js_bool(event.alt)) + "\n";
  s += "  }));\n";
  s += "})();";
  return s;
}

}  // namespace mv::webview
