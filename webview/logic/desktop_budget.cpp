#include "webview/logic/desktop_budget.hpp"

#include <algorithm>

namespace mv::webview {

bool SharedRateLimit::take(std::int64_t now) {
  std::lock_guard lock(mutex_);
  latest_ = std::max(latest_, now);
  return limit_.take(latest_);
}

SharedRateLimit& desktop_notification_budget() {
  // Never destroyed: the session bus's thread may still ask while the
  // process exits.
  static auto* budget = new SharedRateLimit(kDesktopNotificationBurst, kDesktopNotificationIntervalUs);
  return *budget;
}

}  // namespace mv::webview
