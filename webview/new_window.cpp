#include "webview/new_window.hpp"

#include <cstdio>
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "core/stderr_line.hpp"
#include "webview/door_guard.hpp"
#include "webview/logic/browser_address.hpp"
#include "webview/webview.hpp"

namespace mv::webview {
namespace {

constexpr const char* kLaunchFailure = "new window not opened: ";

void on_launched(GObject*, GAsyncResult* result, gpointer) noexcept {
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error))
    std::fprintf(stderr, "%s%s\n", kLaunchFailure, error ? error->message : "the desktop gave no reason");
}

// GIO asks the desktop's default handler of the address's scheme (inside a
// sandbox, through the OpenURI portal). Asynchronous, so that a slow portal
// never holds up the game.
void open_in_browser(GtkWidget* view, const std::string& address) {
  g_autoptr(GdkAppLaunchContext) context = gdk_display_get_app_launch_context(gtk_widget_get_display(view));
  g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr, on_launched,
                                          nullptr);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  try {
    // One click, key press or touch of the player's hands the desktop one
    // address at most, however many the page asks for.
    DoorGuard& doors = static_cast<WebviewRecord*>(data)->doors;
    if (!doors.take_activation(action && webkit_navigation_action_is_user_gesture(action))) {
      doors.count_refused(Refused::NewWindow);
      return nullptr;
    }
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    hand_to_browser(view, request ? webkit_uri_request_get_uri(request) : nullptr);
  } catch (...) {
    std::fprintf(stderr, "%sthe request could not be read\n", kLaunchFailure);
  }
  // No second view: the page stays where it is and window.open gives null.
  return nullptr;
}

}  // namespace

void hand_to_browser(WebKitWebView* view, const char* uri) {
  auto address = browser_address(uri ? uri : "");
  if (address) {
    if (address->note) write_stderr_line(*address->note);
    open_in_browser(GTK_WIDGET(view), address->address);
  } else {
    write_stderr_line(address.error());
  }
}

void connect_new_window_requests(WebviewRecord& record) {
  record.connections.emplace_back(record.view, "create", G_CALLBACK(on_create), &record);
}

}  // namespace mv::webview
