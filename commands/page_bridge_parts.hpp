#pragma once
// What the page scripts, channels and command groups contribute to the page
// bridge on the web views.

#include "core/app_handle.hpp"
#include "webview/page_bridge.hpp"

namespace mv::commands {

// Renders the invoke script (once, with the process's invoke key) and
// returns the page scripts, callback channels and command groups.
webview::PageBridge::Parts page_bridge_parts(const AppHandle& app);

}  // namespace mv::commands
