#include <gtest/gtest.h>

#include <map>
#include <string>

#include "window/logic/game_mode.hpp"

namespace mv::window {
namespace {

struct SessionCase {
  const char* name;
  std::map<std::string, std::string> environment;
  bool game_mode;
};

TEST(GameMode, GamescopeSessionsAndProgramsStartedByGamescope) {
  const SessionCase cases[] = {
      {"nothing set", {}, false},
      {"the handheld's game mode", {{"XDG_CURRENT_DESKTOP", "gamescope"}}, true},
      {"another letter case", {{"XDG_CURRENT_DESKTOP", "Gamescope"}}, true},
      {"one of several desktop names", {{"XDG_CURRENT_DESKTOP", "KDE:gamescope"}}, true},
      {"the handheld's desktop mode", {{"XDG_CURRENT_DESKTOP", "KDE"}}, false},
      {"a desktop whose name only contains it", {{"XDG_CURRENT_DESKTOP", "gamescope-ish:GNOME"}}, false},
      {"empty desktop names", {{"XDG_CURRENT_DESKTOP", "::"}}, false},
      {"started by gamescope on a desktop",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}},
       true},
      {"gamescope's display variable empty", {{"GAMESCOPE_WAYLAND_DISPLAY", ""}}, false},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(game_mode_session(lookup), c.game_mode) << c.name;
  }
}

}  // namespace
}  // namespace mv::window
