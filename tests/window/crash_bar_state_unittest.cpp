// What the crash bar shows as the player answers, closes it or goes
// fullscreen.
#include <gtest/gtest.h>

#include "window/logic/crash_bar_state.hpp"

namespace mv::window {
namespace {

using N = CrashBarState::Notice;

struct Step {
  const char* what;
  void (*act)(CrashBarState&);
  N notice;
  bool visible;
  bool report_shown;
};

TEST(CrashBarState, FollowsThePlayer) {
  const Step steps[] = {
      {"nothing yet", [](CrashBarState&) {}, N::None, false, false},
      {"asked", [](CrashBarState& s) { s.ask("Mournvale closed unexpectedly", "[{}]"); }, N::Question, true, false},
      {"report shown", [](CrashBarState& s) { s.toggle_report(); }, N::Question, true, true},
      {"fullscreen hides it", [](CrashBarState& s) { s.set_fullscreen(true); }, N::Question, false, true},
      {"back from fullscreen", [](CrashBarState& s) { s.set_fullscreen(false); }, N::Question, true, true},
      {"report hidden", [](CrashBarState& s) { s.toggle_report(); }, N::Question, true, false},
      {"closed without an answer", [](CrashBarState& s) { s.close(); }, N::Question, false, false},
      {"asked again", [](CrashBarState& s) { s.ask("The game's page stopped", "[{}]"); }, N::Question, true, false},
      {"answered", [](CrashBarState& s) { s.answered(); }, N::None, false, false},
      {"sent without asking", [](CrashBarState& s) { s.sent("Mournvale closed unexpectedly"); }, N::Sent, true, false},
      {"no report to show then", [](CrashBarState& s) { s.toggle_report(); }, N::Sent, true, false},
      {"stopped sending", [](CrashBarState& s) { s.answered(); }, N::None, false, false},
  };
  CrashBarState state;
  for (const auto& step : steps) {
    step.act(state);
    EXPECT_EQ(state.notice(), step.notice) << step.what;
    EXPECT_EQ(state.visible(), step.visible) << step.what;
    EXPECT_EQ(state.report_shown(), step.report_shown) << step.what;
  }
}

TEST(CrashBarState, SaysWhatCrashedAndKeepsTheReportAsGiven) {
  CrashBarState state;
  state.ask(crash_heading(false), R"([{"kind":"page"}])");
  EXPECT_EQ(state.heading(), "The game's page stopped");
  EXPECT_EQ(state.detail(), crash_question_text());
  EXPECT_EQ(state.report(), R"([{"kind":"page"}])");
  state.sent(crash_heading(true));
  EXPECT_EQ(state.heading(), "Mournvale closed unexpectedly");
  EXPECT_EQ(state.detail(), crash_sent_text());
  EXPECT_EQ(state.report(), "");
}

}  // namespace
}  // namespace mv::window
