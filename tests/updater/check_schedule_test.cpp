// Pacing the checks of many clients: HTTP dates, Retry-After, backoff with
// full jitter, and the schedule kept across starts.

#include "updater/check_schedule.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "updater/rfc3339.hpp"

namespace mv::updater {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The instant that the three date spellings below denote. The other tests take it as the current
// time, so every wait they expect can be worked out by hand.
const WallClock kHostNow = to_sys_seconds(*parse_rfc3339("1994-11-06T08:49:37Z"));

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<WallClock> time;
  };
  // The same second comes back from the three accepted forms, including the one with a two-digit
  // year, where 94 has to be read as 1994. Text after a complete date, a missing GMT, an RFC 3339
  // time and an hour of 25 each give no time at all, not a partial reading.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kHostNow},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kHostNow},
      {"Sun Nov  6 08:49:37 1994", kHostNow},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text), c.time) << c.text;
}

TEST(RetryAfter, SecondsOrDateCappedAtADay) {
  struct Case {
    const char* value;
    std::optional<seconds> pause;
  };
  // A number too large even for 64 bits still counts as a long pause and is cut to a day, not
  // rejected. A date becomes its distance from the host's time: 08:59:37 less 08:49:37 is ten
  // minutes. A malformed value gives nullopt, which callers can tell apart from a pause of zero.
  const Case cases[] = {
      {"600", seconds(600)},
      {" 600 ", seconds(600)},
      {"0", seconds(0)},
      {"86400", seconds(86400)},
      {"86401", hours(24)},
      {"99999999999999999999", hours(24)},
      {"Sun, 06 Nov 1994 08:59:37 GMT", minutes(10)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},  // already past on the host's clock
      {"Tue, 08 Nov 1994 08:49:37 GMT", hours(24)},   // two days ahead
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value, kHostNow), c.pause) << c.value;
}

TEST(Backoff, FullJitterUnderACappedExponential) {
  struct Case {
    int failures;
    seconds ceiling;
  };
  // The ceiling is one minute, doubled for each failure after the first: nine failures give 60 *
  // 2^8 = 15360 s, while ten would give 30720 s and are held at six hours (21600 s). The count of
  // 1000 checks that the doubling cannot overflow, and zero failures count as one.
  const Case cases[] = {{1, minutes(1)},     {2, minutes(2)}, {3, minutes(4)},  {6, minutes(32)},
                        {9, seconds(15360)}, {10, hours(6)},  {1000, hours(6)}, {0, minutes(1)}};
  for (const auto& c : cases) {
    EXPECT_EQ(backoff_delay(c.failures, 0.0), seconds(0)) << c.failures;
    EXPECT_EQ(backoff_delay(c.failures, 0.5), c.ceiling / 2) << c.failures;
    // The largest double below 1 stands for the highest random draw. Fractions of a second are
    // dropped, so for a ceiling of 60 s it gives 59 s.
    EXPECT_EQ(backoff_delay(c.failures, std::nextafter(1.0, 0.0)), c.ceiling - seconds(1)) << c.failures;
  }
}

TEST(CheckSchedule, EachAnswerLeadsToItsSchedule) {
  using Kind = HostAnswer::Kind;
  const WallClock now = kHostNow + hours(1);
  // Two failures in a row, with a wait that ended a minute before `now`.
  const CheckSchedule struggling{now - minutes(1), 2};
  struct Case {
    const char* name;
    CheckSchedule before;
    HostAnswer answer;
    CheckSchedule after;
  };
  // The draw is fixed at 0.5, so a struggling answer waits half its ceiling: the count goes from 2
  // to 3, the ceiling is 4 minutes and the wait 2. A pause the host asks for sets the time but
  // leaves the count alone, and an unreached host leaves both as they were.
  const Case cases[] = {
      {"an answer ends the backoff", struggling, {Kind::Answered, 200}, {}},
      {"a pause asked for", {}, {Kind::AskedPause, 503, seconds(600)}, {now + seconds(600), 0}},
      {"a pause keeps the count", struggling, {Kind::AskedPause, 429, seconds(60)}, {now + seconds(60), 2}},
      {"a struggling host", struggling, {Kind::Struggling, 502}, {now + minutes(2), 3}},
      {"the first struggling answer", {}, {Kind::Struggling, 500}, {now + seconds(30), 1}},
      {"offline changes nothing", struggling, {Kind::Unreached}, struggling},
      {"offline adds no wait", {}, {Kind::Unreached}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(next_schedule(c.before, c.answer, now, 0.5), c.after) << c.name;
}

TEST(CheckSchedule, WaitsOnlyWithinTheLongestPause) {
  const WallClock now = kHostNow;
  EXPECT_EQ(waiting_until({now + seconds(600), 0}, now), now + seconds(600));
  // Exactly a day is still obeyed; otherwise a Retry-After cut to 24 hours would be dropped as
  // soon as it was set.
  EXPECT_EQ(waiting_until({now + hours(24), 0}, now), now + hours(24));
  // The wait is over at its own instant, not a second later.
  EXPECT_FALSE(waiting_until({now, 0}, now));
  EXPECT_FALSE(waiting_until({now - seconds(1), 3}, now));
  EXPECT_FALSE(waiting_until({}, now));
  // Set there by a clock that has since been put back: not obeyed.
  EXPECT_FALSE(waiting_until({now + hours(24) + seconds(1), 0}, now));
}

TEST(CheckSchedule, KeptTextRoundTripsAndDamageIsAnError) {
  for (const CheckSchedule& s : {CheckSchedule{}, CheckSchedule{kHostNow, 0}, CheckSchedule{kHostNow, 7}}) {
    auto back = parse_schedule(schedule_text(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
  // An empty object is damage too, so the text of a default schedule must still carry its failure
  // count to pass the round trip above.
  for (const char* damaged : {"", "[]", "{}", R"({"failures": -1})", R"({"failures": 1, "not_before": "x"})",
                              R"({"failures": 1.5})", "{\"failures\": 1"})
    EXPECT_FALSE(parse_schedule(damaged)) << damaged;
}

TEST(CheckSchedule, LinesTellHowLongTheNextChecksWait) {
  using Kind = HostAnswer::Kind;
  const WallClock now = kHostNow;
  EXPECT_EQ(schedule_line({Kind::AskedPause, 503, seconds(600)}, {now + seconds(600), 0}, now),
            "the update host answered 503 with Retry-After: no update check for 600 s");
  // The count and the 42 s come from the new schedule, the wait being measured from `now`; the
  // status comes from the answer.
  EXPECT_EQ(schedule_line({Kind::Struggling, 500}, {now + seconds(42), 1}, now),
            "the update host answered 500 (1 in a row): the next update check waits 42 s");
  EXPECT_FALSE(schedule_line({Kind::Answered, 200}, {}, now));
  EXPECT_FALSE(schedule_line({Kind::Unreached}, {}, now));
}

}  // namespace
}  // namespace mv::updater
