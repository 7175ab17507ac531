#pragma once
// Strict standard base64 (RFC 4648 alphabet, "=" padding) as used for release
// keys and signatures. Canonical padding is required and nothing is skipped:
// a stray line feed or space is an error, so a key or signature that was
// copied with extra characters is reported instead of silently accepted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mv::updater {

struct Base64Error {
  enum class Kind {
    InvalidSymbol,      // a byte outside the alphabet, or "=" where it cannot be
    InvalidLength,      // a last group of a single symbol
    InvalidLastSymbol,  // the last symbol carries bits that encode nothing
    InvalidPadding,     // padding missing or not canonical
  };
  Kind kind;
  std::size_t offset = 0;   // InvalidSymbol, InvalidLastSymbol
  std::uint8_t symbol = 0;  // InvalidSymbol, InvalidLastSymbol
  std::size_t length = 0;   // InvalidLength

  // "Invalid symbol {}, offset {}.", "Invalid input length: {}",
  // "Invalid last symbol {}, offset {}." or "Invalid padding".
  std::string message() const;

  bool operator==(const Base64Error&) const = default;
};

std::expected<std::vector<unsigned char>, Base64Error> decode_base64(std::string_view text);

}  // namespace mv::updater
