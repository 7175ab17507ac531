/*
 * Detects a gamescope session from two variables, read through the caller's lookup; either one is
 * enough.
 */
#include "window/logic/game_mode.hpp"

#include <glib.h>

namespace mv::window {
namespace {

constexpr std::string_view kGamescopeDesktop = "gamescope";

bool names_gamescope(std::string_view desktops) {
  while (!desktops.empty()) {
    const auto colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    // Sizes are compared first because the name is not null-terminated and a prefix must not
    // match: "GNOME:Gamescope" matches at its second name, "gamescope-x" does not.
    if (name.size() == kGamescopeDesktop.size() &&
        g_ascii_strncasecmp(name.data(), kGamescopeDesktop.data(), name.size()) == 0)
      return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

bool game_mode_session(const EnvironmentLookup& getenv) {
  const char* desktops = getenv(kDesktopVariable);
  if (desktops && names_gamescope(desktops)) return true;
  const char* display = getenv(kGamescopeDisplayVariable);
  // A variable set to an empty value counts as unset.
  return display && *display;
}

}  // namespace mv::window
