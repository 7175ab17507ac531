#pragma once
// RFC 3339 date-times ("2024-03-01T12:30:00.5+01:00"), parsed with the fixed
// messages the manifest reports for a bad `pub_date`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mv::updater {

struct DateTime {
  int year = 0;  // 0 to 9999
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC

  bool operator==(const DateTime&) const = default;
};

// The error text is one of "the '<component>' component could not be parsed",
// "a character literal was not valid" or "unexpected trailing characters; the
// end of input was expected".
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// Canonical RFC 3339 text: "Z" for a zero offset, fractional seconds only
// when non-zero, without trailing zeros.
std::string format_rfc3339(const DateTime& value);

// The instant `value` names, to the second (fractions dropped).
std::chrono::sys_seconds to_sys_seconds(const DateTime& value);

}  // namespace mv::updater
