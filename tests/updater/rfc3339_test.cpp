/*
 * Pins the parser and formatter of RFC 3339 times from both sides. Accepted texts are compared by
 * field and then formatted again, which shows how spellings collapse into one canonical form.
 * Rejected texts are compared by their exact message, which names the component or the kind of
 * fault. No case depends on another.
 */
#include "updater/rfc3339.hpp"

#include <gtest/gtest.h>

namespace mv::updater {
namespace {

TEST(Rfc3339, ParsesValidDateTimes) {
  struct Case {
    const char* text;
    DateTime value;
    const char* canonical;
  };
  // The last two fields are nanoseconds and the offset in seconds, so +01:30 is 3600 + 1800 = 5400
  // and -08:00 is -28800. Digits past the ninth are cut. Second 60 is stored as the last
  // nanosecond of second 59, and 00:59:60+01:00 passes because it is 23:59:60 in UTC.
  const Case cases[] = {
      {"2024-03-01T12:30:45Z", {2024, 3, 1, 12, 30, 45, 0, 0}, "2024-03-01T12:30:45Z"},
      {"2024-03-01t12:30:45z", {2024, 3, 1, 12, 30, 45, 0, 0}, "2024-03-01T12:30:45Z"},
      {"2024-02-29T00:00:00+01:30", {2024, 2, 29, 0, 0, 0, 0, 5400}, "2024-02-29T00:00:00+01:30"},
      {"1999-12-31T23:59:59.123456789-08:00",
       {1999, 12, 31, 23, 59, 59, 123456789, -28800},
       "1999-12-31T23:59:59.123456789-08:00"},
      {"2000-01-01T00:00:00.5000000001Z", {2000, 1, 1, 0, 0, 0, 500000000, 0}, "2000-01-01T00:00:00.5Z"},
      {"2016-12-31T23:59:60Z", {2016, 12, 31, 23, 59, 59, 999999999, 0}, "2016-12-31T23:59:59.999999999Z"},
      {"2017-01-01T00:59:60+01:00", {2017, 1, 1, 0, 59, 59, 999999999, 3600}, "2017-01-01T00:59:59.999999999+01:00"},
      {"0000-01-01T00:00:00-00:00", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto v = parse_rfc3339(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.value) << c.text;
    // The canonical text need not equal the input: letters become capitals, trailing zeros of the
    // fraction go, and a zero offset, even -00:00, is written as Z.
    EXPECT_EQ(format_rfc3339(*v), c.canonical);
  }
}

TEST(Rfc3339, ReportsTheFirstFault) {
  const std::string literal = "a character literal was not valid";
  const std::string trailing = "unexpected trailing characters; the end of input was expected";
  auto component = [](const char* name) { return std::string("the '") + name + "' component could not be parsed"; };
  // Days are checked against the month and leap year, so 29 February fails in 2023 yet passes in
  // 2024. Second 60 is refused at 00:00 UTC, where no leap second can fall. The last row shows an
  // order: with junk after the Z, the trailing text is reported and not the month 13.
  const std::pair<const char*, std::string> cases[] = {
      {"", component("year")},
      {"24-03-01T00:00:00Z", component("year")},
      {"2024/03/01T00:00:00Z", literal},
      {"2024-3-01T00:00:00Z", component("month")},
      {"2024-13-01T00:00:00Z", component("month")},
      {"2024-00-01T00:00:00Z", component("month")},
      {"2024-02-30T00:00:00Z", component("day")},
      {"2023-02-29T00:00:00Z", component("day")},
      {"2024-04-31T00:00:00Z", component("day")},
      {"2024-01-00T00:00:00Z", component("day")},
      {"2024-01-01 00:00:00Z", literal},
      {"2024-01-01", literal},
      {"2024-01-01T24:00:00Z", component("hour")},
      {"2024-01-01T00:60:00Z", component("minute")},
      {"2024-01-01T00:00:61Z", component("second")},
      {"2024-01-01T00:00:60Z", component("second")},
      {"2024-01-01T00:0:00Z", component("minute")},
      {"2024-01-01T00:00:00.Z", component("subsecond")},
      {"2024-01-01T00:00:00", component("offset_hour")},
      {"2024-01-01T00:00:00+1:00", component("offset_hour")},
      {"2024-01-01T00:00:00+24:00", component("offset_hour")},
      {"2024-01-01T00:00:00+01", literal},
      {"2024-01-01T00:00:00+01:60", component("offset_minute")},
      {"2024-01-01T00:00:00+0100", literal},
      {"2024-01-01T00:00:00Zjunk", trailing},
      {"2024-13-01T00:00:00Zjunk", trailing},
  };
  for (const auto& [text, error] : cases) {
    auto v = parse_rfc3339(text);
    // Stops here on a parsed value, because error() may be read only when there is none.
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error(), error) << text;
  }
}

}  // namespace
}  // namespace mv::updater
