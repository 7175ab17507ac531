#pragma once
// The web view that fills a window: its context, settings, policies and
// input handling. Main thread.

#include <expected>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "window/logic/drag_state.hpp"
#include "window/logic/navigation_policy.hpp"
#include "window/logic/side_button.hpp"
#include "window/window_record.hpp"

namespace mv::window {

struct WebviewRecord {
  WebviewRecord() = default;
  ~WebviewRecord();
  WebviewRecord(const WebviewRecord&) = delete;
  WebviewRecord& operator=(const WebviewRecord&) = delete;

  std::weak_ptr<App> app;
  std::string label;
  WindowRecord* window = nullptr;
  // Cleared by a weak pointer when the view is finalized.
  WebKitWebView* view = nullptr;
  NavigationHook navigation_hook = allow_every_navigation;
  DragState drag;
  SideButtonState side_buttons;
};

// Builds the web view into the window's content box and starts its first
// load. The error reads "failed to create webview: " + cause.
std::expected<std::unique_ptr<WebviewRecord>, std::string> create_webview(const AppHandle& app, WindowRecord& window);

// Destroys the view widget; the record stays with its window.
void destroy_webview(WebviewRecord& record);

// Input handlers of the view (side buttons, drag and drop, border resizing).
void connect_side_buttons(WebviewRecord& record);
void connect_drag_and_drop(WebviewRecord& record);
void connect_border_resize(WebviewRecord& record);

}  // namespace mv::window
