// What the update bar shows and when: its texts, a release that is ready
// over a download's progress, the player's close button, fullscreen.
#include <gtest/gtest.h>

#include <functional>

#include "window/logic/update_bar_state.hpp"

namespace mv::window {
namespace {

TEST(UpdateBarTextTest, Texts) {
  EXPECT_EQ(update_progress_text("Mournvale", "9.0.0", 45), "Downloading Mournvale 9.0.0\u2026 45 %");
  EXPECT_EQ(update_progress_text("Mournvale", "9.0.0", std::nullopt), "Downloading Mournvale 9.0.0\u2026");
  EXPECT_EQ(update_ready_text("Mournvale", "9.0.0"), "Mournvale 9.0.0 is ready");
  EXPECT_EQ(updating_text("Mournvale", "9.0.0"), "Updating Mournvale to 9.0.0\u2026");
}

TEST(UpdateBarStateTest, WhatShowsAfterEachTurn) {
  using Notice = UpdateBarState::Notice;
  using Turn = std::function<void(UpdateBarState&)>;
  const Turn progress = [](UpdateBarState& s) { s.progress("downloading"); };
  const Turn ended = [](UpdateBarState& s) { s.progress_ended(); };
  const Turn ready = [](UpdateBarState& s) { s.ready("ready"); };
  const Turn close = [](UpdateBarState& s) { s.close(); };
  const Turn clear = [](UpdateBarState& s) { s.clear(); };
  const Turn fullscreen = [](UpdateBarState& s) { s.set_fullscreen(true); };
  const Turn windowed = [](UpdateBarState& s) { s.set_fullscreen(false); };
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    Notice notice;
    bool visible;
  };
  const Case cases[] = {
      {"nothing yet", {}, Notice::None, false},
      {"a download", {progress}, Notice::Progress, true},
      {"a download that ended", {progress, ended}, Notice::None, false},
      {"ready after the download", {progress, ended, ready}, Notice::Ready, true},
      {"progress does not replace ready", {ready, progress}, Notice::Ready, true},
      {"an ended download does not take ready away", {ready, ended}, Notice::Ready, true},
      {"a closed download stays closed", {progress, close, progress}, Notice::Progress, false},
      {"ready shows although the download was closed", {progress, close, ended, ready}, Notice::Ready, true},
      {"closed ready", {ready, close}, Notice::Ready, false},
      {"offered again after a failed restart", {ready, clear, ready}, Notice::Ready, true},
      {"restart pressed", {ready, clear}, Notice::None, false},
      {"none while fullscreen", {fullscreen, ready}, Notice::Ready, false},
      {"back when fullscreen ends", {fullscreen, ready, windowed}, Notice::Ready, true},
      {"progress hidden while fullscreen", {progress, fullscreen}, Notice::Progress, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBarState state;
    for (const auto& turn : c.turns) turn(state);
    EXPECT_EQ(state.notice(), c.notice);
    EXPECT_EQ(state.visible(), c.visible);
  }
}

}  // namespace
}  // namespace mv::window
