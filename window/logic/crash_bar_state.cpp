/*
 * Holds the crash bar's texts and the changes between its notices. A notice starts with ask() or
 * sent() and ends with answered(); detail() picks the line that belongs to the current one.
 */
#include "window/logic/crash_bar_state.hpp"

#include "core/translation.hpp"

namespace mv::window {

std::string crash_heading(bool client_crashed) {
  return client_crashed ? tr("Mournvale closed unexpectedly") : tr("The game's page stopped");
}

std::string crash_question_text() {
  return tr(
      "Send a report to the makers of Mournvale? It says what crashed and on which system, and nothing "
      "about you.");
}

std::string crash_sent_text() { return tr("Reports of crashes are sent without asking, as you chose."); }

// Clears closed_, so a bar closed earlier shows again, but leaves fullscreen_ alone because that
// follows the window.
void CrashBarState::ask(std::string heading, std::string report) {
  notice_ = Notice::Question;
  heading_ = std::move(heading);
  report_ = std::move(report);
  report_shown_ = false;
  closed_ = false;
}

void CrashBarState::sent(std::string heading) {
  notice_ = Notice::Sent;
  heading_ = std::move(heading);
  report_.clear();
  report_shown_ = false;
  closed_ = false;
}

// The heading may stay: with Notice::None the bar is not visible.
void CrashBarState::answered() {
  notice_ = Notice::None;
  report_.clear();
  report_shown_ = false;
}

std::string CrashBarState::detail() const {
  switch (notice_) {
    case Notice::Question:
      return crash_question_text();
    case Notice::Sent:
      return crash_sent_text();
    case Notice::None:
      break;
  }
  // With no notice the line is empty.
  return {};
}

}  // namespace mv::window
