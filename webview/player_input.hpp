#pragma once
// The one home for the player's input in a web view: every door to the
// desktop (new windows, the print dialog, downloads, the window's top page
// handed to the browser) asks it for an activation, and the update bar asks
// it whether the player has played yet. Presses, keys and touches in the
// view are activations; scrolling, and keys the window receives before the
// view (F11), count as having played only. The web process's frame guard
// says which frame each activation landed in. Main thread.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "webview/logic/player_activations.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

class PlayerInput {
 public:
  explicit PlayerInput(GtkWidget* view);
  PlayerInput(const PlayerInput&) = delete;
  PlayerInput& operator=(const PlayerInput&) = delete;

  PlayerActivations& activations() { return activations_; }
  const PlayerActivations& activations() const { return activations_; }

  // Input the window receives itself (keys before the view, F11) counts as
  // having played too, not as an activation.
  void watch_window(GtkWidget* window);
  // Calls `first_input` once, at the player's first input; at once when
  // there was some already.
  void on_first_input(std::function<void()> first_input);
  bool played() const { return played_; }

 private:
  static gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
  static gboolean on_window_event(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
  void mark_played();

  PlayerActivations activations_;
  bool played_ = false;
  std::vector<std::function<void()>> waiting_;
  std::vector<SignalConnection> connections_;
};

}  // namespace mv::webview
