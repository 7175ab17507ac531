#pragma once
// The application objects that commands reach when a call arrives rather
// than when they are built: the window table, the page bridge (installed
// after the command groups are built), and the updater settings (read after
// that). This is the one place where commands look them up; the application
// owns them, so each is held weakly and may be gone at shut-down.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "webview/page_bridge.hpp"
#include "window/window_registry.hpp"

namespace mv::commands {

class LiveObjects {
 public:
  // Nothing to reach: every lookup finds nothing, as after shut-down.
  LiveObjects() = default;
  explicit LiveObjects(std::weak_ptr<App> app) : app_(std::move(app)) {}
  LiveObjects(const LiveObjects&) = delete;
  LiveObjects& operator=(const LiveObjects&) = delete;

  // Called once at start-up, as soon as the page bridge exists.
  void bind_page_bridge(std::weak_ptr<webview::PageBridge> bridge);
  // Called once at start-up, as soon as the window table exists (it is built
  // with the page bridge's hooks, so after it).
  void bind_windows(std::weak_ptr<window::WindowRegistry> windows);

  // Whether the application still exists.
  bool running() const { return !app_.expired(); }
  // The updater settings, once start-up has read them.
  std::optional<UpdaterSettings> updater_settings() const;

  // The open windows; null once the application has shut down.
  std::shared_ptr<window::WindowRegistry> windows() const;
  // The record of the web view labelled `label` while its view is open.
  // Main thread.
  webview::WebviewRecord* find_webview(const std::string& label) const;

  // Evaluates `script` in the page of the web view labelled `webview`; from
  // any thread (the work moves to the main thread). A web view that is gone,
  // or has no page yet, gets nothing: its page has no listener or callback
  // to reach.
  void evaluate(const std::string& webview, std::string script) const;
  // The page scripts of the registered command groups, in registration
  // order; none before the page bridge exists.
  std::vector<std::string> plugin_page_scripts() const;

 private:
  std::shared_ptr<webview::PageBridge> page_bridge() const;

  std::weak_ptr<App> app_;
  mutable std::mutex bound_mutex_;
  std::weak_ptr<window::WindowRegistry> windows_;
  std::weak_ptr<webview::PageBridge> bridge_;
};

}  // namespace mv::commands
