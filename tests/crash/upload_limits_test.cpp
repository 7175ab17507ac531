// When an upload may be made: the hour between two, the host's Retry-After,
// and what the host's answers mean.
#include <gtest/gtest.h>

#include "crash/crash_upload.hpp"
#include "crash/upload_limits.hpp"

namespace mv::crash {
namespace {

// Each call under test takes the time as an argument, so no clock is read and the expected values
// below are plain sums on this one.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(UploadState, ReadsWhatItWritesAndPassesOverOtherLines) {
  const UploadState state{kNow - 10, kNow + 3600};
  EXPECT_EQ(parse_upload_state(format_upload_state(state)), state);
  // A bad value costs only its own line: 12 is kept although garbage follows, while "-5"
  // (negative) and "x" (no number) both leave not_before unset.
  EXPECT_EQ(parse_upload_state("last_attempt=12\ngarbage\nnot_before=-5\nnot_before=x\n"),
            (UploadState{12, std::nullopt}));
  EXPECT_EQ(parse_upload_state(""), UploadState{});
}

TEST(UploadState, AllowsOneUploadAnHourAndHonoursTheHostsWait) {
  struct Case {
    const char* name;
    UploadState state;
    std::int64_t wait;
  };
  // Seconds still to wait. An attempt 60 s ago leaves 3600 - 60 = 3540; one that lies in the
  // future counts for nothing, or a clock set back would block uploads. In the two-hour case the
  // own hour is long over, so the 7200 come from not_before alone.
  const Case cases[] = {
      {"never uploaded", {}, 0},
      {"a minute ago", {kNow - 60, std::nullopt}, 3540},
      {"an hour ago", {kNow - 3600, std::nullopt}, 0},
      {"the clock was set back", {kNow + 86400, std::nullopt}, 0},
      {"the host asked for two hours", {kNow - 7200, kNow + 7200}, 7200},
      {"the host's wait is over", {kNow - 7200, kNow - 1}, 0},
      {"a wait of a year is cut to a week", {std::nullopt, kNow + 365 * 86400}, kLongestWait},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_until_upload(c.state, kNow), c.wait) << c.name;
}

TEST(RetryAfter, ReadsSecondsAndHttpDates) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  };
  // Seconds are added to kNow and capped at kLongestWait; a date already past gives kNow, not a
  // time before it. Dates in another zone or the older hyphenated form, negative numbers and words
  // give no time at all.
  const Case cases[] = {
      {"3600", kNow + 3600},
      {" 120 ", kNow + 120},
      {"99999999", kNow + kLongestWait},
      // 1800000000 is Fri, 15 Jan 2027 08:00:00 GMT.
      {"Fri, 15 Jan 2027 09:00:00 GMT", kNow + 3600},
      {"Thu, 01 Jan 1970 00:00:00 GMT", kNow},
      {"Fri, 15 Jan 2027 09:00:00 CET", std::nullopt},
      {"Friday, 15-Jan-27 09:00:00 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after_time(c.value, kNow), c.expected) << c.value;
}

TEST(UploadOutcome, FollowsTheHostsAnswer) {
  using K = UploadOutcome::Kind;
  struct Case {
    long status;
    std::optional<std::string> retry_after;
    K kind;
    std::optional<std::int64_t> not_before;
  };
  // 408 is a 4xx status and still Failed, not Refused: the host may take the same records later. A
  // Retry-After counts only with 429 and 503, so the "60" sent with 500 is dropped, and a 429
  // without one is Later with no time.
  const Case cases[] = {
      {200, std::nullopt, K::Accepted, std::nullopt}, {202, std::nullopt, K::Accepted, std::nullopt},
      {400, std::nullopt, K::Refused, std::nullopt},  {413, std::nullopt, K::Refused, std::nullopt},
      {408, std::nullopt, K::Failed, std::nullopt},   {429, "3600", K::Later, kNow + 3600},
      {429, std::nullopt, K::Later, std::nullopt},    {503, "60", K::Later, kNow + 60},
      {500, "60", K::Failed, std::nullopt},           {301, std::nullopt, K::Failed, std::nullopt},
  };
  for (const auto& c : cases) {
    auto outcome = outcome_of(c.status, c.retry_after, kNow);
    EXPECT_EQ(outcome.kind, c.kind) << c.status;
    EXPECT_EQ(outcome.not_before, c.not_before) << c.status;
  }
}

}  // namespace
}  // namespace mv::crash
