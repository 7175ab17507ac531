/*
 * Turns the host's answers into the time of the next update check. An answer and the previous
 * schedule go through next_schedule(), schedule_text() and parse_schedule() convert the result for
 * keeping, and waiting_until() tells a later check whether to hold off. The clock and the random
 * draw are passed in and no state is held here.
 */
#include "updater/check_schedule.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"

namespace mv::updater {
namespace {

using std::chrono::seconds;

constexpr const char* kNotBeforeKey = "not_before";
constexpr const char* kFailuresKey = "failures";
// Far past the cap: the exponent stops growing long before.
constexpr int kMostFailures = 64;

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<seconds> parse_retry_after(std::string_view value, WallClock host_now) {
  value = trimmed(value);
  if (all_digits(value)) {
    // More digits than the cap has cannot be below it.
    if (value.size() > 9) return kLongestPause;
    // At most nine digits get here, so the conversion cannot overflow. "120" gives 120 s, while
    // "100000" is cut to 86400 s.
    return std::min(seconds(std::stoll(std::string(value))), kLongestPause);
  }
  auto date = parse_http_date(value);
  if (!date) return std::nullopt;
  // Both times come from the host, so a wrong clock on the player's side does not matter. At host
  // time 12:00:00, a date of 12:02:00 gives 120 s and one of 11:59:00 gives 0.
  return std::clamp(*date - host_now, seconds(0), kLongestPause);
}

seconds backoff_delay(int failures, double unit) {
  // Three failures make 2 doublings and a ceiling of 60 * 4 = 240 s, so a unit of 0.5 waits 120 s.
  // At 10 failures, 60 * 512 = 30720 s is over the cap and the ceiling is 21600 s.
  const int doublings = std::clamp(failures, 1, kMostFailures) - 1;
  const double ceiling = std::min(std::ldexp(static_cast<double>(kBackoffBase.count()), doublings),
                                  static_cast<double>(kBackoffCap.count()));
  return seconds(static_cast<long long>(std::clamp(unit, 0.0, 1.0) * ceiling));
}

CheckSchedule next_schedule(const CheckSchedule& previous, const HostAnswer& answer, WallClock now, double unit) {
  using Kind = HostAnswer::Kind;
  switch (answer.kind) {
    case Kind::Answered:
      return {};
    case Kind::AskedPause:
      // The count is carried over, so a requested pause neither ends nor lengthens a row of
      // struggling answers.
      return {now + answer.retry_after, previous.failures};
    case Kind::Struggling: {
      const int failures = std::min(previous.failures + 1, kMostFailures);
      return {now + backoff_delay(failures, unit), failures};
    }
    // Being offline says nothing about the host, so a pause already set stays in force.
    case Kind::Unreached:
      break;
  }
  return previous;
}

std::optional<WallClock> waiting_until(const CheckSchedule& schedule, WallClock now) {
  if (!schedule.not_before || *schedule.not_before <= now) return std::nullopt;
  if (*schedule.not_before - now > kLongestPause) return std::nullopt;
  return schedule.not_before;
}

std::string schedule_text(const CheckSchedule& schedule) {
  nlohmann::json text{{kFailuresKey, schedule.failures}};
  // Without a pause the key is left out, and parse_schedule() reads its absence as none.
  if (schedule.not_before) text[kNotBeforeKey] = schedule.not_before->time_since_epoch().count();
  return text.dump();
}

std::expected<CheckSchedule, std::string> parse_schedule(std::string_view text) {
  auto json = parse_json<nlohmann::json>(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return std::unexpected(std::string("not an object"));
  CheckSchedule schedule;
  auto failures = json->find(kFailuresKey);
  if (failures == json->end() || !failures->is_number_integer() || failures->get<long long>() < 0)
    return std::unexpected(std::string("no count of failures"));
  // The minimum is taken as long long, before narrowing, so a huge stored count becomes 64.
  schedule.failures = static_cast<int>(std::min<long long>(failures->get<long long>(), kMostFailures));
  if (auto not_before = json->find(kNotBeforeKey); not_before != json->end()) {
    if (!not_before->is_number_integer()) return std::unexpected(std::string("the time is not a number"));
    schedule.not_before = WallClock(seconds(not_before->get<long long>()));
  }
  return schedule;
}

std::optional<std::string> schedule_line(const HostAnswer& answer, const CheckSchedule& next, WallClock now) {
  using Kind = HostAnswer::Kind;
  const std::string status = std::to_string(answer.status);
  const auto wait = next.not_before ? std::max(*next.not_before - now, seconds(0)) : seconds(0);
  switch (answer.kind) {
    case Kind::AskedPause:
      return "the update host answered " + status + " with Retry-After: no update check for " +
             std::to_string(wait.count()) + " s";
    case Kind::Struggling:
      return "the update host answered " + status + " (" + std::to_string(next.failures) +
             " in a row): the next update check waits " + std::to_string(wait.count()) + " s";
    case Kind::Answered:
    case Kind::Unreached:
      break;
  }
  return std::nullopt;
}

}  // namespace mv::updater
