/*
 * Helpers for reading scheme requests and checking their headers. Names are compared without
 * regard to ASCII case, and the character checks work on unsigned bytes so that values from 0x80
 * up do not turn negative.
 */
#include "bridge/scheme_message.hpp"

#include <algorithm>

namespace mv::bridge {
namespace {

// Folds A to Z only and does not depend on the locale, so other bytes must match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

// A set read_body wins over `body` and runs on every call, so keep the result instead of asking
// twice.
std::vector<unsigned char> body_of(const SchemeRequest& request) {
  return request.read_body ? request.read_body() : request.body;
}

// The result points into `headers` and is valid only while that entry is unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (equals_ignoring_case(n, name)) return std::string_view(v);
  return std::nullopt;
}

bool is_visible_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

bool is_header_name(std::string_view name) {
  constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           specials.find(c) != std::string_view::npos;
  });
}

// Looser than is_visible_header_text: bytes from 0x80 up pass here but fail there. An empty value
// passes both.
bool is_header_field_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::vector<unsigned char> to_body(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace mv::bridge
