#pragma once
// How often a page may open a door to the desktop, kept per web view: a new
// window once per click, key press or touch of the player's; downloads
// counted per page load; notifications within the process's desktop bound
// (webview/logic/desktop_budget.hpp); and whether the web
// process's frame guard is there for the view's pages. What is refused is
// written as one line per page load. Main thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "webview/logic/refusal_tally.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

// What a gesture of the player's opens, once each.
enum class Door { NewWindow, PrintDialog };

class DoorGuard {
 public:
  // Watches the view's input and the web process's messages for it.
  explicit DoorGuard(WebKitWebView* view);
  ~DoorGuard() { flush(); }
  DoorGuard(const DoorGuard&) = delete;
  DoorGuard& operator=(const DoorGuard&) = delete;

  // A new page committed at `address`: the last one's refusals are written
  // and its downloads forgotten.
  void page_committed(const char* address);
  // The view goes: what its last page had refused is written.
  void flush();

  // Whether the view's frames are guarded by the web process module (it said
  // so for the view's pages); requests the guard decides on are refused
  // until then.
  bool frames_guarded() const { return guarded_; }
  // Whether a new window may open now: the request comes with the player's
  // gesture, and that gesture has opened no window yet. Uses the gesture.
  bool take_activation(bool user_gesture);
  // Whether the player pressed, typed or touched in the view within the last
  // `max_age_us` microseconds, with a gesture that has opened no `door` yet.
  // Uses the gesture for that door.
  bool take_recent_activation(Door door, gint64 max_age_us);
  // Counts a download of the current page load and gives how many there
  // were so far, this one included.
  unsigned count_download() { return ++downloads_; }
  // Whether one more of the page's notifications may reach the desktop now,
  // within the process's one desktop bound.
  bool take_notification();
  void count_refused(Refused what, unsigned times = 1) { tally_.count(what, times); }
  // The view is the game's window: its refusal line also counts the
  // notifications the engine showed itself and the desktop bound refused.
  void count_engine_refusals() { engine_refusals_ = true; }

 private:
  bool take(Door door);
  static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept;

  bool guarded_ = false;
  // Counts the player's presses and touches, with the time of the last;
  // `used_` holds, per door, the one that last opened it.
  std::uint64_t activation_ = 0;
  gint64 activated_at_ = 0;
  std::array<std::uint64_t, 2> used_{};
  unsigned downloads_ = 0;
  std::string address_;  // of the page load the tally counts for
  RefusalTally tally_;
  bool engine_refusals_ = false;
  std::vector<SignalConnection> connections_;
};

}  // namespace mv::webview
