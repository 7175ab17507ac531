/*
 * Works out how long an upload must wait from two optional times, and turns those times to and
 * from text. A Retry-After value becomes an absolute time in retry_after_time, the form not_before
 * takes; seconds_until_upload weighs it against the last attempt, and the longer wait wins.
 * Nothing here reads the clock or a file: callers pass in the text and now. Unreadable input gives
 * an empty optional.
 */
#include "crash/upload_limits.hpp"

#include <time.h>

#include <algorithm>
#include <charconv>

namespace mv::crash {
namespace {

constexpr std::string_view kLastAttempt = "last_attempt=";
constexpr std::string_view kNotBefore = "not_before=";
// IMF-fixdate, the form HTTP dates are sent in: "Wed, 21 Oct 2026 07:28:00
// GMT". Read by hand: strptime() reads day and month names in the player's
// language.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kHttpDateLength = 29;

// The whole text must be one non-negative number: from_chars stops at the first other character,
// so "36x" fails the end check, and a value too big for 64 bits sets error.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<int> two_digits(std::string_view text, std::size_t at) {
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

std::optional<std::int64_t> http_date(std::string_view text) {
  // The length is tested first, so the fixed offsets below stay inside the text. The weekday's
  // letters are not checked.
  if (text.size() != kHttpDateLength || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  const auto day = two_digits(text, 5), hour = two_digits(text, 17), minute = two_digits(text, 20),
             second = two_digits(text, 23), century = two_digits(text, 12), year = two_digits(text, 14);
  if (!day || !hour || !minute || !second || !century || !year) return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (text.substr(8, 3) == kMonths[i]) month = i;
  if (month < 0 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  tm parts{};
  parts.tm_year = *century * 100 + *year - 1900;
  parts.tm_mon = month;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // timegm reads the fields as UTC and carries any excess over: 31 Feb becomes 2 or 3 March, and
  // second 60 the next minute.
  return static_cast<std::int64_t>(::timegm(&parts));
}

}  // namespace

UploadState parse_upload_state(std::string_view text) {
  UploadState state;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A repeated name overwrites the earlier value, even with none when the later number is
    // unreadable.
    if (line.starts_with(kLastAttempt)) state.last_attempt = number(line.substr(kLastAttempt.size()));
    if (line.starts_with(kNotBefore)) state.not_before = number(line.substr(kNotBefore.size()));
  }
  return state;
}

std::string format_upload_state(const UploadState& state) {
  std::string text;
  if (state.last_attempt) text += std::string(kLastAttempt) + std::to_string(*state.last_attempt) + "\n";
  if (state.not_before) text += std::string(kNotBefore) + std::to_string(*state.not_before) + "\n";
  return text;
}

std::int64_t seconds_until_upload(const UploadState& state, std::int64_t now) {
  std::int64_t wait = 0;
  // An attempt at 1000 seen at 1600 leaves 1000 + 3600 - 1600 = 3000; past the hour this goes
  // negative and the return makes it 0.
  if (state.last_attempt && *state.last_attempt <= now) wait = *state.last_attempt + kUploadInterval - now;
  // A wait the host asked for that reaches further than a week was not
  // written by this client; it is cut like a fresh one.
  if (state.not_before) wait = std::max(wait, std::min(*state.not_before - now, kLongestWait));
  return std::max<std::int64_t>(wait, 0);
}

std::optional<std::int64_t> retry_after_time(std::string_view value, std::int64_t now) {
  value = trimmed(value);
  // Capping before the addition keeps a huge delay from overflowing the sum.
  if (auto seconds = number(value)) return now + std::min(*seconds, kLongestWait);
  auto when = http_date(value);
  if (!when) return std::nullopt;
  // A date already past becomes now, which leaves no wait.
  return std::clamp(*when, now, now + kLongestWait);
}

}  // namespace mv::crash
