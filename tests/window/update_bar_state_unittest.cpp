// What the update bar shows and when: its texts, a release that is ready
// over a download's progress, the player's close button, fullscreen.
#include <gtest/gtest.h>

#include <functional>

#include "window/logic/update_bar_state.hpp"

namespace mv::window {
namespace {

// The texts are compared byte for byte, so the ellipsis has to be the single character U+2026 and
// not three dots.
TEST(UpdateBarTextTest, Texts) {
  EXPECT_EQ(update_progress_text("Mournvale", "9.0.0", 45), "Downloading Mournvale 9.0.0\u2026 45 %");
  // With no percentage the text stops at the ellipsis: the space, the number and the percent sign
  // go together.
  EXPECT_EQ(update_progress_text("Mournvale", "9.0.0", std::nullopt), "Downloading Mournvale 9.0.0\u2026");
  EXPECT_EQ(update_ready_text("Mournvale", "9.0.0"), "Mournvale 9.0.0 is ready");
  EXPECT_EQ(updating_text("Mournvale", "9.0.0"), "Updating Mournvale to 9.0.0\u2026");
  EXPECT_EQ(update_required_text("Mournvale", "9.0.0"), "Update needed: Mournvale 9.0.0");
}

// Each case starts from a fresh state, applies its turns in order and looks only at the end
// result. The notice and its visibility are checked apart, because closing or going fullscreen
// hides a notice without removing it.
TEST(UpdateBarStateTest, WhatShowsAfterEachTurn) {
  using Notice = UpdateBarState::Notice;
  using Turn = std::function<void(UpdateBarState&)>;
  const Turn progress = [](UpdateBarState& s) { s.progress("downloading"); };
  const Turn ended = [](UpdateBarState& s) { s.progress_ended(); };
  // The offer holds the text, the notes and a flag that makes the release required, which is what
  // keeps close() from hiding it.
  const Turn ready = [](UpdateBarState& s) { s.ready({"ready", "", false}); };
  const Turn required = [](UpdateBarState& s) { s.ready({"needed", "", true}); };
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
  // Closing counts against what was shown at that moment. In progress, close, progress the notice
  // stays Progress but hidden, so later progress does not reopen the bar, while a release that
  // becomes ready, or a required one after a closed offer, shows again.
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
      {"a required release cannot be closed", {required, close}, Notice::Ready, true},
      {"a required release still hides while fullscreen", {required, fullscreen}, Notice::Ready, false},
      {"a required release after a closed one", {ready, close, required}, Notice::Ready, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBarState state;
    for (const auto& turn : c.turns) turn(state);
    EXPECT_EQ(state.notice(), c.notice);
    EXPECT_EQ(state.visible(), c.visible);
  }
}

// One state goes through the turns in sequence. A later ready() replaces the offer before it, and
// clear() drops the required flag with the offer, so the state is closable again even though
// nothing is shown.
TEST(UpdateBarStateTest, CloseButtonOnlyWhenTheReleaseMayWait) {
  UpdateBarState state;
  state.progress("downloading");
  EXPECT_TRUE(state.closable());
  state.ready({"ready", "", false});
  EXPECT_TRUE(state.closable());
  state.ready({"needed", "", true});
  EXPECT_FALSE(state.closable());
  state.clear();
  EXPECT_TRUE(state.closable());
}

// The first line is the first one that is not blank, trimmed at both ends, while the full text
// keeps its line breaks and leading blank lines. Notes of nothing but white space count as empty
// in both.
TEST(UpdateBarNotesTest, FirstLineAndAllAsPlainText) {
  struct Case {
    const char* notes;
    const char* first_line;
    const char* all;
  };
  // A control character other than a line break turns into one space: two spaces and a carriage
  // return before the newline become three spaces. Markup stays as literal text, and of an escape
  // sequence only the escape byte is replaced, so "[31m" remains.
  const Case cases[] = {
      {"", "", ""},
      {"  \n\t\n", "", ""},
      {"Faster loading.", "Faster loading.", "Faster loading."},
      {"Faster loading.\nFixed the map.", "Faster loading.", "Faster loading.\nFixed the map."},
      {"\n\n  Faster <b>loading</b>  \r\nmore", "Faster <b>loading</b>", "\n\n  Faster <b>loading</b>   \nmore"},
      {"bell\a and escape\x1b[31m", "bell  and escape [31m", "bell  and escape [31m"},
  };
  for (const auto& c : cases) {
    const auto view = notes_view(c.notes);
    EXPECT_EQ(view.first_line, c.first_line) << c.notes;
    EXPECT_EQ(view.all, c.all) << c.notes;
  }
  // A very long first line is cut on a character boundary.
  std::string long_line;
  // Each of these characters takes two bytes in UTF-8, so the line has 800 bytes and the 512 that
  // are kept hold exactly 256 whole characters.
  for (int i = 0; i < 400; ++i) long_line += "\u00e9";
  const auto cut = notes_view(long_line).first_line;
  EXPECT_EQ(cut.size(), 512u);
  EXPECT_EQ(cut, long_line.substr(0, 512));
}

TEST(UpdateBarNotesTest, WhatsNewOpensOnlyWhenThereAreNotes) {
  UpdateBarState state;
  state.ready({"ready", "one\ntwo", false});
  EXPECT_TRUE(state.has_notes());
  EXPECT_FALSE(state.notes_open());
  state.toggle_notes();
  EXPECT_TRUE(state.notes_open());
  state.toggle_notes();
  EXPECT_FALSE(state.notes_open());
  // The notes are left open here so that the next offer has something to shut.
  state.toggle_notes();
  state.ready({"ready", "other", false});
  EXPECT_FALSE(state.notes_open()) << "a new offer starts with the notes shut";
  state.ready({"ready", "", false});
  // With empty notes the toggle has no effect.
  state.toggle_notes();
  EXPECT_FALSE(state.has_notes());
  EXPECT_FALSE(state.notes_open());
  state.progress("downloading");
  state.clear();
  EXPECT_FALSE(state.has_notes()) << "no notes without a release that is ready";
}

}  // namespace
}  // namespace mv::window
