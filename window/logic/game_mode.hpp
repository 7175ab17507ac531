#pragma once
// The game mode of handhelds: a gamescope session, where the compositor shows
// one program at a time on the whole screen and the player holds a
// controller. There the main window starts fullscreen at the screen's size and
// the saved window state of desktop sessions is neither used nor written.

#include <functional>
#include <string_view>

namespace mv::window {

// The variables read, in this order:
// - XDG_CURRENT_DESKTOP: the session's desktop names, separated by colons;
//   the game mode's session names "gamescope" (in any letter case). A desktop
//   session of the same machine names its own desktop, and nothing changes
//   there.
// - GAMESCOPE_WAYLAND_DISPLAY: set by gamescope for every program it starts,
//   also when a player runs it on a desktop (`gamescope -- mournvale`), where
//   gamescope's own window is the screen the client fills.
inline constexpr const char* kDesktopVariable = "XDG_CURRENT_DESKTOP";
inline constexpr const char* kGamescopeDisplayVariable = "GAMESCOPE_WAYLAND_DISPLAY";

using EnvironmentLookup = std::function<const char*(const char* name)>;

bool game_mode_session(const EnvironmentLookup& getenv);

}  // namespace mv::window
