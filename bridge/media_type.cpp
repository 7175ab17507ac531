/*
 * Checks that a header value has the form of a media type and reduces it to a lower-case essence.
 * The helpers share one view that shrinks from the front, so each starts where the last one
 * stopped. Parameters are checked for syntax and then dropped, and a malformed one rejects the
 * whole value.
 */
#include "bridge/media_type.hpp"

#include <cctype>
#include <string_view>

namespace mv::bridge {
namespace {

constexpr std::string_view kTokenSpecials = "!#$%&'*+-.^_`|~";

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || kTokenSpecials.find(c) != std::string_view::npos;
}

std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

void skip_ows(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// A quoted string with backslash escapes; false when it is not closed.
bool skip_quoted(std::string_view& s) {
  // Drops the opening quote without looking at it; the caller must have seen it.
  s.remove_prefix(1);
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    // An escaped character is skipped together with its backslash, so \" does not end the string.
    if (c == '\\') {
      if (s.empty()) return false;
      s.remove_prefix(1);
    }
  }
  return false;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view value) {
  std::string_view s = value;
  skip_ows(s);
  std::string_view type = take_token(s);
  if (type.empty() || s.empty() || s.front() != '/') return std::nullopt;
  s.remove_prefix(1);
  std::string_view subtype = take_token(s);
  if (subtype.empty()) return std::nullopt;
  skip_ows(s);
  while (!s.empty()) {
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
    skip_ows(s);
    // A trailing semicolon is accepted: "text/html;" gives "text/html".
    if (s.empty()) break;
    if (take_token(s).empty() || s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '"') {
      if (!skip_quoted(s)) return std::nullopt;
    } else if (take_token(s).empty()) {
      return std::nullopt;
    }
    skip_ows(s);
  }
  std::string essence = std::string(type) + "/" + std::string(subtype);
  // Lower-casing lets callers compare exactly: "Text/HTML; charset=utf-8" gives "text/html".
  for (auto& c : essence) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return MediaType{essence};
}

}  // namespace mv::bridge
