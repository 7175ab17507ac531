#include "updater/content_length.hpp"

#include <charconv>

namespace mv::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return parse_content_length(std::string_view(*value));
}

}  // namespace mv::updater
