#pragma once
// Fuzz input read as one custom-scheme request, in a form that stays
// readable in the seed corpora:
//   METHOD URI\n
//   Name: value\n      (any number of header lines)
//   \n
//   body bytes
// Missing parts are left empty; nothing is refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/scheme_message.hpp"

namespace mv::fuzz {

inline std::string_view take_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

inline bridge::SchemeRequest scheme_request(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bridge::SchemeRequest request;
  std::string_view first = take_line(rest);
  auto space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  if (space != std::string_view::npos) request.uri = std::string(first.substr(space + 1));
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());
  return request;
}

// Depth of the deepest array or object in `value`.
template <class Json>
std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& child : value) deepest = std::max(deepest, json_depth(child));
  return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace mv::fuzz
