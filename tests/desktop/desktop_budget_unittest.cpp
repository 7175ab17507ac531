/*
 * Checks the limit on desktop notifications that the whole process shares: a burst, then one more
 * per interval, however many threads ask. Times are passed in as microseconds, so nothing here
 * sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "webview/logic/desktop_budget.hpp"

namespace mv::webview {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(DesktopBudget, ThreadsTakingAtOnceShareOneBurst) {
  SharedRateLimit budget(kDesktopNotificationBurst, kDesktopNotificationIntervalUs);
  const std::int64_t start = 10 * kSecond;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // 2,000 tries at one and the same time, so nothing refills; each success adds 1.
      for (int i = 0; i < 500; ++i) taken += budget.take(start);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kDesktopNotificationBurst);
  // A second later, one more; a clock read earlier by a slower thread does
  // not wind the bucket back.
  EXPECT_TRUE(budget.take(start + kSecond));
  EXPECT_FALSE(budget.take(start + kSecond / 2));
  EXPECT_FALSE(budget.take(start + kSecond));
  EXPECT_TRUE(budget.take(start + 2 * kSecond));
}

TEST(DesktopBudget, OneProcessWideBound) {
  EXPECT_EQ(&desktop_notification_budget(), &desktop_notification_budget());
  int shown = 0;
  const std::int64_t now = 1000 * kSecond;
  // The process has a single bucket, so an earlier user at this time would lower the count.
  for (int i = 0; i < 1000; ++i) shown += desktop_notification_budget().take(now);
  EXPECT_EQ(shown, kDesktopNotificationBurst);
}

}  // namespace
}  // namespace mv::webview
