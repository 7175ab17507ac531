#pragma once
// Cutting text to a number of bytes without splitting a character.

#include <string_view>

namespace mv {

// The longest prefix of `text` of at most `max_bytes` bytes that is whole
// UTF-8: a cut never falls inside a character (nor past a byte that is no
// UTF-8 at all).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace mv
