#pragma once
// The web view that fills a window: its context, settings, policies and
// input handling. Main thread.

#include <expected>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "core/config.hpp"
#include "webview/webview_operation.hpp"

#include "core/app_handle.hpp"
#include "webview/logic/drag_state.hpp"
#include "webview/logic/navigation_policy.hpp"
#include "webview/logic/side_button.hpp"
#include "webview/page_event_sink.hpp"
#include "webview/webview_attachments.hpp"
#include "webview/window_hooks.hpp"

#include <optional>
#include <vector>

#include "webview/door_guard.hpp"
#include "webview/load_events.hpp"
#include "webview/load_recovery.hpp"
#include "webview/notifications.hpp"
#include "webview/permission_requests.hpp"
#include "webview/player_input.hpp"
#include "webview/print_guard.hpp"
#include "webview/script_evaluation.hpp"
#include "webview/signal_connection.hpp"

namespace mv::webview {

// What lives as long as a window's web view: its parts are members, each
// with the signal connections it makes, which go with it; the view finds
// its record with `record_of`. The view itself is held weakly: a record may
// outlive it (a page that closes itself leaves its window empty) and the
// view may outlive its record while its window is being destroyed.
struct WebviewRecord {
  explicit WebviewRecord(WebKitWebView* view);
  ~WebviewRecord();
  WebviewRecord(const WebviewRecord&) = delete;
  WebviewRecord& operator=(const WebviewRecord&) = delete;

  std::weak_ptr<App> app;
  std::string label;
  // Where drag-and-drop events go; none drops them.
  std::shared_ptr<const PageEventSink> events;
  // Cleared by a weak pointer when the view is finalized.
  WebKitWebView* view = nullptr;
  NavigationHook navigation_hook = allow_every_navigation;
  DragState drag;
  SideButtonState side_buttons;

  // The player's input in the view, which every door asks.
  PlayerInput input;
  DoorGuard doors;
  PrintGuard printing;
  ScriptEvaluation scripts;
  std::optional<LoadRecovery> recovery;
  std::optional<PermissionRequests> permissions;
  std::optional<PageNotifications> notifications;
  // Whoever else follows the view's loads (start-up tracing, work that
  // waits for the first page).
  LoadEvents loads;
  // The record's own handlers on the view and its context (input, policy,
  // closing, automation); declared last, so they go first.
  std::vector<SignalConnection> connections;

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  std::vector<SignalConnection> own_;
};

// The record of `view`, or null for a view without one (or whose record has
// gone).
WebviewRecord* record_of(WebKitWebView* view);

// What a web view is built from: the configuration of its window, the
// container it fills, and the hooks of the page bridge and of page events.
struct WebviewSetup {
  std::string label;
  const WindowConfig& config;
  GtkWidget* container;
  // The page bridge's hooks; none builds the view with nothing attached.
  std::shared_ptr<const WebviewAttachments> attachments;
  std::shared_ptr<const PageEventSink> events;
  // What the view asks of its window; none: nothing is presented and every
  // question is answered no.
  std::shared_ptr<const WindowHooks> hooks = {};
};

// The address a window's web view starts at: an embedded page's path is
// served by the local content scheme, any other URL is used as it is.
std::string start_url(const std::string& url);

// Builds the web view into the container and starts its first load. The
// error reads "failed to create webview: " + cause.
std::expected<std::unique_ptr<WebviewRecord>, std::string> create_webview(const AppHandle& app,
                                                                          const WebviewSetup& setup);

// Destroys the view widget; the record stays with its window.
void destroy_webview(WebviewRecord& record);

// Input handlers of the view (side buttons, drag and drop).
void connect_side_buttons(WebviewRecord& record);
void connect_drag_and_drop(WebviewRecord& record);

// Applies one queued operation to the view. Main thread.
void apply_webview_operation(WebviewRecord& record, const WebviewOperation& op);

}  // namespace mv::webview
