#pragma once
// What the update bar across the top of the main window shows, and when: a
// download's progress or a release that is ready, never while the window is
// fullscreen, and nothing more of a notice the player closed.

#include <optional>
#include <string>
#include <string_view>

namespace mv::window {

// "Downloading Mournvale 9.0.0… 45 %", without the share when it is unknown.
std::string update_progress_text(std::string_view product, std::string_view version, std::optional<int> percent);
// "Mournvale 9.0.0 is ready".
std::string update_ready_text(std::string_view product, std::string_view version);
// "Updating Mournvale to 9.0.0…", while a kept release installs at start.
std::string updating_text(std::string_view product, std::string_view version);

class UpdateBarState {
 public:
  enum class Notice { None, Progress, Ready };

  // A download's progress. Does not replace a release that is ready.
  void progress(std::string text);
  // The download ended: its progress goes.
  void progress_ended();
  // A release is ready; it replaces any progress, and shows even when the
  // player closed the progress.
  void ready(std::string text);
  // The player pressed "Restart now": the notice goes until offered again.
  void clear();
  // The player closed the bar: the notice stays hidden.
  void close() { closed_ = true; }
  void set_fullscreen(bool fullscreen) { fullscreen_ = fullscreen; }

  Notice notice() const { return notice_; }
  const std::string& text() const { return text_; }
  bool visible() const { return notice_ != Notice::None && !closed_ && !fullscreen_; }

 private:
  Notice notice_ = Notice::None;
  std::string text_;
  bool closed_ = false;
  bool fullscreen_ = false;
};

}  // namespace mv::window
