/*
 * Writes each four bytes, read as one big-endian number, as five base-85 digits; empty input gives
 * an empty string.
 */
#include "core/z85.hpp"

namespace mv {
namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
constexpr std::size_t kGroupBytes = 4;
constexpr std::size_t kGroupChars = 5;
}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % kGroupBytes != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / kGroupBytes * kGroupChars);
  for (std::size_t i = 0; i < bytes.size(); i += kGroupBytes) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[kGroupChars];
    // The lowest digit comes out first, so the group fills from its end: bytes 0, 0, 0, 86 give
    // "00011", as 86 is 1 * 85 + 1.
    for (std::size_t k = kGroupChars; k-- > 0;) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, kGroupChars);
  }
  return out;
}

}  // namespace mv
