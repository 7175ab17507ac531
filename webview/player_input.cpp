/*
 * Turns the GTK events of a view and its window into timed activations, which only presses, keys
 * and touches on the view add, and a one-way played flag, which scrolling and window input set
 * too. Both handlers end in mark_played, which releases the callbacks that on_first_input queued.
 */
#include "webview/player_input.hpp"

#include "core/stderr_line.hpp"

namespace mv::webview {

PlayerInput::PlayerInput(GtkWidget* view) { connections_.emplace_back(view, "event", G_CALLBACK(on_view_event), this); }

void PlayerInput::watch_window(GtkWidget* window) {
  connections_.emplace_back(window, "event", G_CALLBACK(on_window_event), this);
}

void PlayerInput::on_first_input(std::function<void()> first_input) {
  if (played_) return first_input();
  waiting_.push_back(std::move(first_input));
}

void PlayerInput::mark_played() {
  if (played_) return;
  played_ = true;
  // Moved out before the calls, so that a callback registering another one does not change the
  // vector being walked; played_ is already set, so that one runs at once.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& call : waiting) at_c_boundary("player input first input", [&] { call(); });
}

gboolean PlayerInput::on_view_event(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  auto* input = static_cast<PlayerInput*>(self);
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      // Recorded before mark_played, so that a first-input callback already finds this activation.
      input->activations_.activated(g_get_monotonic_time());
      input->mark_played();
      break;
    case GDK_SCROLL:
      input->mark_played();
      break;
    default:
      break;
  }
  return FALSE;  // the input goes on to the page
}

gboolean PlayerInput::on_window_event(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      static_cast<PlayerInput*>(self)->mark_played();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace mv::webview
