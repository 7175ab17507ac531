#pragma once
// Runs bridge scripts (event registrations, event delivery, channel
// messages) in the page of a web view found by its label.

#include <memory>
#include <string>

#include "core/app_handle.hpp"

namespace mv::commands {

// Evaluates `script` in the web view labelled `webview`; from any thread
// (the work moves to the main thread). A web view that is gone, or has no
// page yet, gets nothing: its page has no listener or callback to reach.
void evaluate_in_webview(const std::weak_ptr<App>& app, const std::string& webview, std::string script);

// Calls `on_commit` on the main thread whenever the web view labelled
// `webview` commits a new page, once per web view however often it is asked.
void watch_page_commits(const AppHandle& app, const std::string& webview, std::function<void()> on_commit);

}  // namespace mv::commands
