// Publication dates: the parser never misreads, and what it accepts writes
// back to a text that parses to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = mv::updater::parse_rfc3339(text);
  if (!value) {
    const std::string& e = value.error();
    if (e != "a character literal was not valid" &&
        e != "unexpected trailing characters; the end of input was expected" &&
        !(e.starts_with("the '") && e.ends_with("' component could not be parsed")))
      std::abort();
    return 0;
  }
  if (value->month < 1 || value->month > 12 || value->day < 1 || value->day > 31 || value->hour > 23 ||
      value->minute > 59 || value->second > 59 || value->nanosecond > 999'999'999)
    std::abort();
  auto again = mv::updater::parse_rfc3339(mv::updater::format_rfc3339(*value));
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
