#pragma once
// The window as the player left it, kept between runs in a small key file:
// the normal (not maximised, not fullscreen) size and, where the display
// server tells it, position, plus the maximised and fullscreen flags.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mv::window {

struct SavedWindowState {
  // Logical pixels. The size is the inner size of the normal window.
  int width = 0;
  int height = 0;
  // The window manager's origin; absent where the display server keeps
  // positions to itself.
  std::optional<int> x, y;
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const SavedWindowState&) const = default;
};

// A monitor's rectangle in logical pixels.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Parses the key file text. Sizes must be 1 to kMaxWindowExtent, positions
// within plus or minus that, x and y both present or both absent, the flags
// true or false; unknown keys are ignored. The error says what is wrong.
std::expected<SavedWindowState, std::string> parse_window_state(std::string_view text);

// The key file text for a state; `parse_window_state` reads it back unchanged.
std::string serialize_window_state(const SavedWindowState& state);

// True when the saved window can be shown as it was on one of the monitors:
// with a position, the whole rectangle lies inside one monitor; without one,
// the size fits inside one monitor.
bool fits_a_monitor(const SavedWindowState& state, std::span<const MonitorArea> monitors);

inline constexpr int kMaxWindowExtent = 1 << 20;

}  // namespace mv::window
