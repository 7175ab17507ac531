#pragma once
// When the next update check may ask the update host, kept across starts:
// a host that asked for a pause (429 or 503 with Retry-After) is not asked
// before its time, and a struggling host (5xx without it) is asked less and
// less often, capped exponential with full jitter, so that millions of
// clients do not come back in step. A host not reached at all (the player
// offline) is no reason to wait.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/http_date.hpp"

namespace mv::updater {

// The longest any pause lasts, whatever a host asks: a wrong header must not
// stop updates for longer.
inline constexpr std::chrono::seconds kLongestPause = std::chrono::hours(24);
// The backoff after the first struggling answer, doubled after each further
// one up to the cap.
inline constexpr std::chrono::seconds kBackoffBase = std::chrono::minutes(1);
inline constexpr std::chrono::seconds kBackoffCap = std::chrono::hours(6);

// A Retry-After value: delay seconds, or an HTTP date taken against the
// host's own time `host_now` (its Date header). Capped at kLongestPause; a
// date already past gives 0. None when the value is neither.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, WallClock host_now);

// The pause after `failures` struggling answers in a row (at least 1), for
// `unit` drawn uniformly from [0, 1): full jitter over the capped
// exponential.
std::chrono::seconds backoff_delay(int failures, double unit);

// How the update host answered the check, as far as pacing goes.
struct HostAnswer {
  enum class Kind {
    Answered,    // any answer that is neither of the two below
    AskedPause,  // 429 or 503 with a usable Retry-After
    Struggling,  // a 5xx, or a 429, without one
    Unreached,   // no answer at all
  } kind = Kind::Unreached;
  int status = 0;
  std::chrono::seconds retry_after{0};
};

struct CheckSchedule {
  std::optional<WallClock> not_before;
  int failures = 0;  // struggling answers in a row
  bool operator==(const CheckSchedule&) const = default;
};

// The schedule after `answer` at the player's time `now`, `unit` as for
// backoff_delay.
CheckSchedule next_schedule(const CheckSchedule& previous, const HostAnswer& answer, WallClock now, double unit);

// The time before which no check may ask, when that is later than `now`.
// A time further ahead than the longest pause comes from a clock that was
// set back since: it is ignored.
std::optional<WallClock> waiting_until(const CheckSchedule& schedule, WallClock now);

// The schedule as kept in its file, and back; a damaged text is an error.
std::string schedule_text(const CheckSchedule& schedule);
std::expected<CheckSchedule, std::string> parse_schedule(std::string_view text);

// The line that tells the player's log about the schedule `answer` led to.
std::optional<std::string> schedule_line(const HostAnswer& answer, const CheckSchedule& next, WallClock now);

}  // namespace mv::updater
