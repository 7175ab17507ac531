#include "window/player_input.hpp"

#include <memory>

#include "webview/webview.hpp"

namespace mv::window {
namespace {

struct Watch {
  std::function<void()> first_input;
};
using WatchHandle = std::shared_ptr<Watch>;

bool is_player_input(GdkEventType type) {
  switch (type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      return true;
    default:
      return false;
  }
}

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
  if (!is_player_input(gdk_event_get_event_type(event))) return FALSE;
  auto& watch = **static_cast<WatchHandle*>(data);
  if (auto first_input = std::move(watch.first_input)) {
    watch.first_input = nullptr;
    try {
      first_input();
    } catch (...) {
    }
  }
  return FALSE;  // the input goes on as before
}

void connect(GtkWidget* widget, const WatchHandle& watch) {
  g_signal_connect_data(
      widget, "event", G_CALLBACK(on_event), new WatchHandle(watch),
      [](gpointer data, GClosure*) { delete static_cast<WatchHandle*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace

void watch_player_input(WindowRecord& record, std::function<void()> first_input) {
  auto watch = std::make_shared<Watch>(Watch{std::move(first_input)});
  connect(GTK_WIDGET(record.window), watch);
  if (record.webview && record.webview->view) connect(GTK_WIDGET(record.webview->view), watch);
}

}  // namespace mv::window
