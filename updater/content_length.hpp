#pragma once
// Reading the expected size of a download from its Content-Length header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::updater {

// A decimal count of at most 64 bits, optionally preceded by "+", written in
// visible ASCII; anything else (absent, empty, a lone sign, a minus sign,
// other characters, overflow) is no expected total.
std::optional<std::uint64_t> parse_content_length(std::string_view value);
std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& value);

// "4 GiB", "3 MiB" or "1000 bytes": a size limit as the user reads it.
std::string size_text(std::uint64_t bytes);

}  // namespace mv::updater
