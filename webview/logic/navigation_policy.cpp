/*
 * Leaves everything but navigation actions with a known address to the engine, and lets the hook's
 * answer choose between Use and Ignore for those.
 */
#include "webview/logic/navigation_policy.hpp"

namespace mv::webview {

bool allow_every_navigation(const std::string&) { return true; }

PolicyOutcome decide_policy(PolicyKind kind, const std::optional<std::string>& request_uri,
                            const NavigationHook& hook) {
  if (kind != PolicyKind::NavigationAction || !request_uri) return PolicyOutcome::EngineDefault;
  return hook(*request_uri) ? PolicyOutcome::Use : PolicyOutcome::Ignore;
}

}  // namespace mv::webview
