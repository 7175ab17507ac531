#include "updater/base64.hpp"

#include <array>

namespace mv::updater {
namespace {

constexpr char kPadding = '=';
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

std::uint8_t value_of(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

std::unexpected<Base64Error> invalid_symbol(std::size_t offset, char c) {
  return std::unexpected(
      Base64Error{.kind = Base64Error::Kind::InvalidSymbol, .offset = offset, .symbol = static_cast<std::uint8_t>(c)});
}

void append_bytes(std::vector<unsigned char>& out, std::uint32_t bits24, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(bits24 >> (16 - 8 * i)));
}

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(length);
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidPadding:
      return "Invalid padding";
  }
  return "Invalid padding";
}

std::expected<std::vector<unsigned char>, Base64Error> decode_base64(std::string_view text) {
  std::vector<unsigned char> out;
  const std::size_t length = text.size();
  if (length == 0) return out;
  const std::size_t remainder = length % 4;

  // One byte past whole groups that is not a symbol is almost always a line
  // feed or space picked up when the text was copied: name that byte rather
  // than the length.
  if (remainder == 1 && text.back() != kPadding && value_of(text.back()) == kNotInAlphabet) {
    return invalid_symbol(length - 1, text.back());
  }

  // Every group but the last must be four plain symbols; padding may only end
  // the text.
  const std::size_t last_group = length - (remainder == 0 ? 4 : remainder);
  out.reserve(length / 4 * 3);
  for (std::size_t group = 0; group < last_group; group += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = group; i < group + 4; ++i) {
      const std::uint8_t value = value_of(text[i]);
      if (value == kNotInAlphabet) return invalid_symbol(i, text[i]);
      bits = bits << 6 | value;
    }
    append_bytes(out, bits, 3);
  }

  std::uint32_t bits = 0;
  std::size_t symbols = 0;
  std::size_t paddings = 0;
  std::size_t first_padding = 0;
  for (std::size_t i = last_group; i < length; ++i) {
    const char c = text[i];
    if (c == kPadding) {
      // Padding can only follow at least two symbols of a group.
      if (i - last_group < 2) return invalid_symbol(i, c);
      if (paddings++ == 0) first_padding = i;
      continue;
    }
    if (paddings > 0) return invalid_symbol(first_padding, kPadding);
    const std::uint8_t value = value_of(c);
    if (value == kNotInAlphabet) return invalid_symbol(i, c);
    bits = bits << 6 | value;
    ++symbols;
  }
  if (symbols < 2) {
    return std::unexpected(Base64Error{.kind = Base64Error::Kind::InvalidLength, .length = last_group + symbols});
  }
  if ((symbols + paddings) % 4 != 0) return std::unexpected(Base64Error{.kind = Base64Error::Kind::InvalidPadding});

  // A canonical encoding leaves the bits below the last whole byte at zero;
  // anything else would let two texts decode to the same bytes.
  const std::size_t bytes = symbols * 6 / 8;
  const std::size_t spare_bits = symbols * 6 - bytes * 8;
  if ((bits & ((1u << spare_bits) - 1)) != 0) {
    const std::size_t offset = last_group + symbols - 1;
    return std::unexpected(Base64Error{.kind = Base64Error::Kind::InvalidLastSymbol,
                                       .offset = offset,
                                       .symbol = static_cast<std::uint8_t>(text[offset])});
  }
  bits <<= 6 * (4 - symbols);
  append_bytes(out, bits, bytes);
  return out;
}

}  // namespace mv::updater
