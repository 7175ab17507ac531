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
// "Update needed: Mournvale 9.0.0", for a release below whose minimum
// version the running one is.
std::string update_required_text(std::string_view product, std::string_view version);

// A release that is ready, as the bar shows it.
struct UpdateReady {
  std::string text;   // update_ready_text or update_required_text
  std::string notes;  // the manifest's release notes, plain text; may be empty
  bool required = false;
};

// Release notes as the bar shows them: their first line that holds
// anything beside the title, and the whole notes behind "What's new". Both
// are plain text for a label that never reads markup; control characters
// other than line breaks and tabs become spaces, and the whole is cut to a
// length a bar can show.
struct NotesView {
  std::string first_line;
  std::string all;
};
NotesView notes_view(std::string_view notes);

class UpdateBarState {
 public:
  enum class Notice { None, Progress, Ready };

  // A download's progress. Does not replace a release that is ready.
  void progress(std::string text);
  // The download ended: its progress goes.
  void progress_ended();
  // A release is ready; it replaces any progress, and shows even when the
  // player closed the progress.
  void ready(UpdateReady ready);
  // The player pressed "Restart now": the notice goes until offered again.
  void clear();
  // The player closed the bar: the notice stays hidden. A required release
  // cannot be closed.
  void close() {
    if (!required_) closed_ = true;
  }
  // "What's new" shows the whole notes, or hides them again.
  void toggle_notes() { notes_open_ = !notes_open_ && !notes_.all.empty(); }
  void set_fullscreen(bool fullscreen) { fullscreen_ = fullscreen; }

  Notice notice() const { return notice_; }
  const std::string& text() const { return text_; }
  const NotesView& notes() const { return notes_; }
  bool has_notes() const { return notice_ == Notice::Ready && !notes_.all.empty(); }
  bool notes_open() const { return has_notes() && notes_open_; }
  bool closable() const { return !(notice_ == Notice::Ready && required_); }
  bool visible() const { return notice_ != Notice::None && !closed_ && !fullscreen_; }

 private:
  Notice notice_ = Notice::None;
  std::string text_;
  NotesView notes_;
  bool required_ = false;
  bool notes_open_ = false;
  bool closed_ = false;
  bool fullscreen_ = false;
};

}  // namespace mv::window
