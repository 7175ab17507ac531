#pragma once
// Start-up of the page bridge: what the page scripts, channels and commands
// contribute to the web views, and the permission tables generated from the
// command table.

#include <memory>

#include "core/app_handle.hpp"
#include "commands/live_objects.hpp"
#include "webview/page_bridge.hpp"
#include "webview/page_event_sink.hpp"

namespace mv::commands {

// Builds what the commands share (the event hub with the page event sink
// through which window and drag-and-drop events reach pages, the resource
// table, the objects they look up when a call arrives), renders the page
// scripts with the process's invoke key, and installs the page bridge with
// the command groups and the permission tables. Main thread, once.
struct InstalledBridge {
  std::shared_ptr<webview::PageBridge> bridge;
  // Where window and drag-and-drop events go to reach the pages.
  std::shared_ptr<const webview::PageEventSink> events;
  // Told about the window table once it exists.
  std::shared_ptr<LiveObjects> live;
};
InstalledBridge install_page_bridge(const AppHandle& app);

}  // namespace mv::commands
