#pragma once
// How often a page may open a door to the desktop, kept per web view: a new
// window once per click, key press or touch of the player's; a download per
// activation, and without one as the player's activations decide;
// notifications within the process's desktop bound
// (webview/logic/desktop_budget.hpp); and whether the web process's frame
// guard is there for the view's pages. What is refused is written as one
// line per page load. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "webview/logic/refusal_tally.hpp"
#include "webview/player_input.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

class DoorGuard {
 public:
  // Watches the web process's messages for the view; the player's input is
  // `input`'s, which outlives the guard.
  DoorGuard(WebKitWebView* view, PlayerInput& input);
  ~DoorGuard() { flush(); }
  DoorGuard(const DoorGuard&) = delete;
  DoorGuard& operator=(const DoorGuard&) = delete;

  // A new page committed at `address`: the last one's refusals are written.
  void page_committed(const char* address);
  // The address of the page shown now (committed); empty before the first.
  const std::string& address() const { return address_; }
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
  // Whether a download from `initiator` is saved, asked about or refused
  // (see PlayerActivations::decide_download).
  DownloadVerdict decide_download(const std::optional<std::string>& initiator);
  // Whether the player's fresh activation in a frame of `origin` (any frame
  // for none) may hand one address to the player's browser; uses it.
  bool take_hand_over(const std::optional<std::string>& origin);
  // Whether one more of the page's notifications may reach the desktop now,
  // within the process's one desktop bound.
  bool take_notification();
  void count_refused(Refused what, unsigned times = 1) { tally_.count(what, times); }
  // The view is the game's window: its refusal line also counts the
  // notifications the engine showed itself and the desktop bound refused.
  void count_engine_refusals() { engine_refusals_ = true; }
  // The origin of the frame of the current page that last said it is about
  // to read the clipboard; none when no frame said so.
  const std::optional<std::string>& clipboard_asker() const { return clipboard_asker_; }

 private:
  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept;

  PlayerInput& input_;
  bool guarded_ = false;
  std::optional<std::string> clipboard_asker_;
  std::string address_;  // of the page load the tally counts for
  RefusalTally tally_;
  bool engine_refusals_ = false;
  std::vector<SignalConnection> connections_;
};

}  // namespace mv::webview
