#include <gtest/gtest.h>

#include "webview/logic/rate_limit.hpp"
#include "webview/logic/refusal_tally.hpp"

namespace mv::webview {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(RateLimit, ABurstThenOnePerInterval) {
  RateLimit limit(3, 2 * kSecond);
  const std::int64_t start = 50 * kSecond;
  int shown = 0;
  // 1,000 at once: the burst only.
  for (int i = 0; i < 1000; ++i) shown += limit.take(start);
  EXPECT_EQ(shown, 3);
  EXPECT_FALSE(limit.take(start + 2 * kSecond - 1));
  EXPECT_TRUE(limit.take(start + 2 * kSecond));
  EXPECT_FALSE(limit.take(start + 2 * kSecond));
  // Sustained: about one every two seconds over a minute of asking every
  // tenth of a second.
  int sustained = 0;
  for (std::int64_t t = start + 3 * kSecond; t < start + 63 * kSecond; t += kSecond / 10) sustained += limit.take(t);
  EXPECT_GE(sustained, 29);
  EXPECT_LE(sustained, 31);
  // A long quiet fills the bucket to its burst, no further.
  shown = 0;
  for (int i = 0; i < 10; ++i) shown += limit.take(start + 1000 * kSecond);
  EXPECT_EQ(shown, 3);
}

TEST(RefusalTally, OneLinePerPageThenAfresh) {
  RefusalTally tally;
  EXPECT_FALSE(tally.take_line("http://127.0.0.1:47801/"));
  tally.count(Refused::NewWindow, 99);
  tally.count(Refused::Notification);
  tally.count(Refused::Download);
  tally.count(Refused::Download);
  tally.count(Refused::TopNavigation);
  EXPECT_EQ(
      tally.take_line("http://127.0.0.1:47801/"),
      "refused on http://127.0.0.1:47801/: 99 new windows, 2 downloads, 1 notification, 1 navigation of the window");
  EXPECT_FALSE(tally.take_line("http://127.0.0.1:47801/"));
  tally.count(Refused::NewWindow);
  EXPECT_EQ(tally.take_line(""), "refused on (no address): 1 new window");
}

}  // namespace
}  // namespace mv::webview
