#pragma once
// The side mouse buttons (back and forward). The web view must not navigate
// on them; the page instead receives a synthetic "mousedown" or "mouseup"
// with the DOM button number, so a game can bind them.

#include <cstdint>
#include <optional>
#include <string>

namespace mv::webview {

inline constexpr unsigned kGdkBackButton = 8;
inline constexpr unsigned kGdkForwardButton = 9;

struct SideButtonEvent {
  bool press = true;  // "mousedown" when true, "mouseup" otherwise
  unsigned gdk_button = kGdkBackButton;
  double x = 0, y = 0;
  int click_count = 1;
  // Buttons held, from the GDK state.
  bool primary = false, secondary = false, middle = false;
  // Modifiers, from the GDK state (super is the meta key).
  bool ctrl = false, super = false, shift = false, alt = false;
};

// The side buttons held down, as DOM `buttons` bits: back 8, forward 16.
class SideButtonState {
 public:
  // Records a press or release; returns false for buttons other than 8 and 9.
  bool record(const SideButtonEvent& event);
  std::uint32_t mask() const { return mask_; }

 private:
  std::uint32_t mask_ = 0;
};

// The DOM `button` of a side button: 3 for back, 4 for forward; none for
// any other GDK button.
std::optional<int> dom_button(unsigned gdk_button);

// The script dispatching the synthetic event at the element under the
// pointer. `side_mask` is the side-button state after recording the event.
std::string side_button_script(const SideButtonEvent& event, std::uint32_t side_mask);

}  // namespace mv::webview
