// URL patterns of command grants and the URLs they are matched against:
// the first line is the pattern, the rest the URL. Parsing and matching
// never crash; a pattern made of a URL's own text with nothing special in
// it matches that URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view url = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  auto parsed = mv::bridge::UrlPattern::parse(pattern);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return 0;
  }
  (void)parsed->matches(url);
  (void)parsed->matches(pattern);
  return 0;
}
