#pragma once
// The client's one bound on what reaches the desktop's notification service,
// above the budget the web process keeps per origin for pages: the page
// notifications of every view and the notifications the engine sends itself
// (a service worker's) take from the same bucket, so that no way to the
// desktop floods it, alone or together with another. Thread-safe: the
// engine's notifications are counted on the session bus's message thread,
// the pages' on the main thread.

#include <cstdint>
#include <mutex>

#include "webview/logic/rate_limit.hpp"

namespace mv::webview {

// Six at once, then one a second.
inline constexpr int kDesktopNotificationBurst = 6;
inline constexpr std::int64_t kDesktopNotificationIntervalUs = 1'000'000;

// A RateLimit that several threads take from.
class SharedRateLimit {
 public:
  SharedRateLimit(int burst, std::int64_t interval_us) : limit_(burst, interval_us) {}
  SharedRateLimit(const SharedRateLimit&) = delete;
  SharedRateLimit& operator=(const SharedRateLimit&) = delete;

  // Takes a token at `now` when one is there. Two threads may read the clock
  // in one order and get here in the other: an earlier time than one already
  // seen counts as that one, so the bucket's clock never runs backwards.
  bool take(std::int64_t now);

 private:
  std::mutex mutex_;
  RateLimit limit_;
  std::int64_t latest_ = 0;
};

// The process's desktop bound, shared by every way a notification reaches
// the desktop.
SharedRateLimit& desktop_notification_budget();

}  // namespace mv::webview
