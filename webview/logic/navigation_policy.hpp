#pragma once
// Decisions on the web view's policy requests.

#include <functional>
#include <optional>
#include <string>

namespace mv::webview {

enum class PolicyKind { NavigationAction, NewWindowAction, Response };
enum class PolicyOutcome { EngineDefault, Use, Ignore };

// Called with the target URL of a navigation; true allows it.
using NavigationHook = std::function<bool(const std::string& url)>;

// The program's hook: no plugin vetoes navigations, so every navigation
// proceeds, also to other sites.
bool allow_every_navigation(const std::string& url);

// Only navigation actions with a request are decided here; new-window
// actions and responses keep the engine's default (a new-window request then
// reaches the view's "create" handler, which hands it to the browser).
PolicyOutcome decide_policy(PolicyKind kind, const std::optional<std::string>& request_uri, const NavigationHook& hook);

}  // namespace mv::webview
