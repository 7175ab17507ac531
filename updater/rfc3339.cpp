/*
 * Parses RFC 3339 text into a DateTime, formats it back and converts it to a UTC instant.
 * parse_rfc3339() walks a Cursor through the text once, stops at the first syntax error, then
 * checks the ranges of the date and time. The day-count helpers serve the leap second check, which
 * has to work in UTC while the parsed fields are local time.
 */
#include "updater/rfc3339.hpp"

#include <cstdio>
#include <optional>

namespace mv::updater {
namespace {

constexpr std::string_view kInvalidLiteral = "a character literal was not valid";
constexpr std::string_view kTrailing = "unexpected trailing characters; the end of input was expected";

std::string component_error(std::string_view name) {
  return "the '" + std::string(name) + "' component could not be parsed";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the input; each step consumes on success only.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::optional<int> digits(std::size_t count) {
    // The cursor moves only after all `count` characters proved to be digits, so a failed call
    // leaves the input where it was.
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(text_[i])) return std::nullopt;
      value = value * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  bool literal(char c, bool ignore_case = false) {
    if (text_.empty()) return false;
    char got = text_.front();
    // Only the input is folded to upper case, so `c` must itself be upper case when ignore_case is
    // set.
    if (ignore_case && got >= 'a' && got <= 'z') got = static_cast<char>(got - 'a' + 'A');
    if (got != c) return false;
    text_.remove_prefix(1);
    return true;
  }

  std::optional<char> digit() {
    if (text_.empty() || !is_digit(text_.front())) return std::nullopt;
    char c = text_.front();
    text_.remove_prefix(1);
    return c;
  }

  bool at_end() const { return text_.empty(); }

 private:
  std::string_view text_;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as it indexes the table unchecked.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long days_from_civil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Months are numbered from March = 0 here, and (153 * m + 2) / 5 gives the days before each: for
  // April (153 + 2) / 5 = 31, the length of March.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 2024-03-01 has era 5, yoe 24 and doy 0, so doe is 8760 + 6 = 8766 and the result is 730485 +
  // 8766 - 719468 = 19783.
  return era * 146097 + doe - 719468;
}

// A second of 60 names a leap second, which only exists as the last second of
// a UTC month: 23:59:60 UTC on the month's last day.
bool is_valid_leap_second(const DateTime& v) {
  // Taking off the offset gives UTC minutes: 2017-01-01T00:59:60+01:00 becomes minute 1439 of
  // 2016-12-31, which is accepted although its local time is not 23:59.
  long minutes = days_from_civil(v.year, v.month, v.day) * 1440 + v.hour * 60 + v.minute - v.offset_seconds / 60;
  // Rounds down for times before 1970 too, where plain division would round towards zero: minute
  // -1 gives day -1 and minute_of_day 1439.
  long day = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  long minute_of_day = minutes - day * 1440;
  if (minute_of_day != 23 * 60 + 59) return false;
  // The UTC day must be the last of its month: the next day is the 1st.
  long next = day + 1;
  // Convert back: find the civil date of `next` and check its day is 1.
  long z = next + 719468;
  // The steps of days_from_civil() in reverse, taken only as far as the day of the month.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  return d == 1;
}

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  DateTime v;
  auto year = in.digits(4);
  if (!year) return std::unexpected(component_error("year"));
  if (!in.literal('-')) return std::unexpected(std::string(kInvalidLiteral));
  auto month = in.digits(2);
  if (!month) return std::unexpected(component_error("month"));
  if (!in.literal('-')) return std::unexpected(std::string(kInvalidLiteral));
  auto day = in.digits(2);
  if (!day) return std::unexpected(component_error("day"));
  if (!in.literal('T', true)) return std::unexpected(std::string(kInvalidLiteral));
  auto hour = in.digits(2);
  if (!hour) return std::unexpected(component_error("hour"));
  if (!in.literal(':')) return std::unexpected(std::string(kInvalidLiteral));
  auto minute = in.digits(2);
  if (!minute) return std::unexpected(component_error("minute"));
  if (!in.literal(':')) return std::unexpected(std::string(kInvalidLiteral));
  auto second = in.digits(2);
  if (!second) return std::unexpected(component_error("second"));

  std::uint32_t nanosecond = 0;
  if (in.literal('.')) {
    auto first = in.digit();
    if (!first) return std::unexpected(component_error("subsecond"));
    std::uint32_t scale = 100'000'000;
    nanosecond = static_cast<std::uint32_t>(*first - '0') * scale;
    // Digits past the ninth are read and dropped.
    while (auto d = in.digit()) {
      // After the ninth digit the scale becomes 0, so further digits add nothing. ".25" gives
      // 200'000'000 + 50'000'000.
      scale /= 10;
      nanosecond += static_cast<std::uint32_t>(*d - '0') * scale;
    }
  }

  int offset_seconds = 0;
  if (!in.literal('Z', true)) {
    int sign = 0;
    if (in.literal('+'))
      sign = 1;
    else if (in.literal('-'))
      sign = -1;
    else
      return std::unexpected(component_error("offset_hour"));
    auto offset_hour = in.digits(2);
    if (!offset_hour) return std::unexpected(component_error("offset_hour"));
    if (!in.literal(':')) return std::unexpected(std::string(kInvalidLiteral));
    auto offset_minute = in.digits(2);
    if (!offset_minute) return std::unexpected(component_error("offset_minute"));
    // The offset's range is checked before the end of the text and before the date's ranges, so a
    // text with month 13 and offset +24:00 reports offset_hour.
    if (*offset_hour > 23) return std::unexpected(component_error("offset_hour"));
    if (*offset_minute > 59) return std::unexpected(component_error("offset_minute"));
    offset_seconds = sign * (*offset_hour * 3600 + *offset_minute * 60);
  }
  if (!in.at_end()) return std::unexpected(std::string(kTrailing));

  // Range checks come after the syntax, in the order of the components.
  if (*month < 1 || *month > 12) return std::unexpected(component_error("month"));
  // Relies on the month check above, since days_in_month() needs a valid month.
  if (*day < 1 || *day > days_in_month(*year, *month)) return std::unexpected(component_error("day"));
  if (*hour > 23) return std::unexpected(component_error("hour"));
  if (*minute > 59) return std::unexpected(component_error("minute"));
  v = DateTime{*year, *month, *day, *hour, *minute, *second, nanosecond, offset_seconds};
  if (*second == 60) {
    if (!is_valid_leap_second(v)) return std::unexpected(component_error("second"));
    // Kept as the last representable instant of the preceding second.
    v.second = 59;
    // A DateTime from here thus never holds second 60, and 23:59:60Z is formatted as
    // 23:59:59.999999999Z.
    v.nanosecond = 999'999'999;
  } else if (*second > 59) {
    return std::unexpected(component_error("second"));
  }
  return v;
}

std::string format_rfc3339(const DateTime& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute, v.second);
  std::string out = buf;
  if (v.nanosecond != 0) {
    // Nine padded digits keep the place value: 50'000'000 gives ".050000000", trimmed to ".05".
    // The trimming stops at a non-zero digit, which the check above guarantees.
    std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(v.nanosecond));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (v.offset_seconds == 0) {
    out += 'Z';
  } else {
    // Works on the magnitude, because dividing a negative offset would put signs into the numbers:
    // -5400 becomes "-01:30".
    int off = v.offset_seconds < 0 ? -v.offset_seconds : v.offset_seconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", v.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

std::chrono::sys_seconds to_sys_seconds(const DateTime& v) {
  using namespace std::chrono;
  const sys_days day{year{v.year} / month{static_cast<unsigned>(v.month)} /
                     std::chrono::day{static_cast<unsigned>(v.day)}};
  // Local time is UTC plus the offset, so the offset is subtracted: 12:30+01:00 is 11:30 UTC.
  return day + hours{v.hour} + minutes{v.minute} + seconds{v.second} - seconds{v.offset_seconds};
}

}  // namespace mv::updater
