// Version texts: parsing, canonical text and the ordering's laws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The input is two versions separated by the first newline.
  auto nl = text.find('\n');
  std::string_view first = text.substr(0, nl);
  std::string_view second = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  auto a = mv::parse_semver(first);
  auto b = mv::parse_semver(second);
  if (a) {
    // Canonical text is the accepted text itself, and parses back to it.
    if (a->to_string() != first) std::abort();
    if (mv::compare_semver(*a, *a) != 0) std::abort();
  }
  if (a && b) {
    auto ab = mv::compare_semver(*a, *b);
    auto ba = mv::compare_semver(*b, *a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
    if ((ab == 0) != (*a == *b)) std::abort();
  }
  return 0;
}
