/*
 * Gives commands access to application objects through weak pointers, each turned into a shared
 * one for the length of a use. The two bind calls fill in pointers that are empty at first, and
 * until then lookups find nothing. The mutex guards those two pointers; app_ is set only by the
 * constructor and needs no lock.
 */
#include "commands/live_objects.hpp"

#include "webview/webview.hpp"

namespace mv::commands {

void LiveObjects::bind_page_bridge(std::weak_ptr<webview::PageBridge> bridge) {
  std::lock_guard lock(bound_mutex_);
  bridge_ = std::move(bridge);
}

void LiveObjects::bind_windows(std::weak_ptr<window::WindowRegistry> windows) {
  std::lock_guard lock(bound_mutex_);
  windows_ = std::move(windows);
}

std::shared_ptr<webview::PageBridge> LiveObjects::page_bridge() const {
  std::lock_guard lock(bound_mutex_);
  return bridge_.lock();
}

std::shared_ptr<window::WindowRegistry> LiveObjects::windows() const {
  std::lock_guard lock(bound_mutex_);
  return windows_.lock();
}

std::optional<UpdaterSettings> LiveObjects::updater_settings() const {
  auto app = app_.lock();
  return app ? app->updater_settings() : std::nullopt;
}

// The result is a bare pointer that keeps nothing alive, so use it at once and do not store it.
webview::WebviewRecord* LiveObjects::find_webview(const std::string& label) const {
  auto registry = windows();
  if (!registry) return nullptr;
  // A window and its web view share their label.
  window::WindowRecord* record = registry->find(label);
  return record && record->webview && record->webview->view ? record->webview.get() : nullptr;
}

void LiveObjects::evaluate(const std::string& webview, std::string script) const {
  // The mutex is already released when the bridge is called.
  if (auto bridge = page_bridge()) bridge->evaluate(webview, std::move(script));
}

std::vector<std::string> LiveObjects::plugin_page_scripts() const {
  auto bridge = page_bridge();
  return bridge ? bridge->plugins()->page_scripts() : std::vector<std::string>{};
}

}  // namespace mv::commands
