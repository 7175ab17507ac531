/*
 * Passes a window's first-input callback to its web view's input tracker; without a web view the
 * callback is dropped uncalled.
 */
#include "window/player_input.hpp"

#include "webview/webview.hpp"

namespace mv::window {

void watch_player_input(WindowRecord& record, std::function<void()> first_input) {
  if (!record.webview || !record.webview->view) return;
  webview::PlayerInput& input = record.webview->input;
  input.watch_window(GTK_WIDGET(record.window));
  input.on_first_input(std::move(first_input));
}

}  // namespace mv::window
