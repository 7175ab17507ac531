/*
 * Chooses between a reload and the stopped page by the time since the previous end, and words the
 * messages about it.
 */
#include "webview/logic/termination_guard.hpp"

namespace mv::webview {

namespace {
std::string cause_words(TerminationCause cause) {
  return cause == TerminationCause::Crashed ? "crashed" : "exceeded its memory limit";
}
}  // namespace

std::string termination_reason(TerminationCause cause) { return "The web content process " + cause_words(cause) + "."; }

std::string termination_line(TerminationCause cause, TerminationAction action) {
  return "web content process ended: " + cause_words(cause) +
         (action == TerminationAction::Reload ? "; reloading the page\n"
                                              : "; it ended twice within a minute, showing the stopped page\n");
}

TerminationAction TerminationGuard::on_terminated(Clock::time_point now) {
  // Each end is compared with the one just before, whatever was decided then: ends at 0 s, 50 s
  // and 105 s give a reload, then the stopped page twice. A gap of exactly 60 s reloads.
  bool again_soon = last_ && now - *last_ < kWindow;
  last_ = now;
  return again_soon ? TerminationAction::ShowStopped : TerminationAction::Reload;
}

}  // namespace mv::webview
