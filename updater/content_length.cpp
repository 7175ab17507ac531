/*
 * Converts between header text and byte counts, refusing malformed text rather than reading a
 * leading number out of it.
 */
#include "updater/content_length.hpp"

#include <charconv>

namespace mv::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;
  // from_chars accepts no plus sign, so one is dropped here; a second, as in "++5", fails the
  // digit check below.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  // A value of 2^64 or more sets ec to result_out_of_range.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return parse_content_length(std::string_view(*value));
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20, kGiB = std::uint64_t{1} << 30;
  // Only exact multiples get a unit, so nothing is rounded: 1536 MiB stays in MiB, and 0 reads "0
  // bytes".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace mv::updater
