#pragma once
// What the crash bar beside the game shows at the start after a crash: the
// question with "Send", "Don't send", "Always send" and the report itself on
// request, or, while the player's "Always send" holds, that reports go
// without asking, with "Stop sending". Never while the window is fullscreen,
// and nothing more once the player answered or closed it.

#include <string>

namespace mv::window {

// "Mournvale closed unexpectedly", or "The game's page stopped" when only
// the page's web process ended.
std::string crash_heading(bool client_crashed);
// The line under the heading while the player is asked.
std::string crash_question_text();
// The line under the heading while "Always send" holds.
std::string crash_sent_text();

class CrashBarState {
 public:
  enum class Notice { None, Question, Sent };

  // Asks about the records; `report` is exactly what "Send" sends.
  void ask(std::string heading, std::string report);
  // Says that the records go without asking.
  void sent(std::string heading);
  // The player answered ("Send", "Don't send", "Always send", "Stop
  // sending"): the bar goes.
  void answered();
  // The player closed the bar: no answer, asked again at the next start.
  void close() { closed_ = true; }
  void toggle_report() { report_shown_ = !report_shown_ && notice_ == Notice::Question; }
  void set_fullscreen(bool fullscreen) { fullscreen_ = fullscreen; }

  Notice notice() const { return notice_; }
  const std::string& heading() const { return heading_; }
  // The line under the heading.
  std::string detail() const;
  const std::string& report() const { return report_; }
  bool report_shown() const { return report_shown_ && notice_ == Notice::Question; }
  bool visible() const { return notice_ != Notice::None && !closed_ && !fullscreen_; }

 private:
  Notice notice_ = Notice::None;
  std::string heading_;
  std::string report_;
  bool report_shown_ = false;
  bool closed_ = false;
  bool fullscreen_ = false;
};

}  // namespace mv::window
