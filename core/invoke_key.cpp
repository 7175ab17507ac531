/*
 * Draws a key with fill_random and encodes it as text.
 */
#include "core/invoke_key.hpp"

#include <array>
#include <cstdint>

#include "core/random_bytes.hpp"
#include "core/z85.hpp"

namespace mv {

std::expected<std::string, std::string> generate_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  // Z85 needs a multiple of four bytes, which 16 is.
  return *z85_encode(bytes);
}

}  // namespace mv
