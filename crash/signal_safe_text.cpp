/*
 * Appends text and numbers to a fixed buffer without allocating. The number methods build their
 * digits in small local arrays, last digit first, turn them round and pass them to append, the one
 * place that checks the capacity and writes to the buffer.
 */
#include "crash/signal_safe_text.hpp"

namespace mv::crash {

void SignalSafeText::append(std::string_view text) {
  for (char c : text) {
    // Text that does not fit is cut, not dropped: "SIGSEGV" in an empty buffer of 4 leaves "SIGS"
    // and sets truncated_.
    if (size_ == capacity_) {
      truncated_ = true;
      return;
    }
    buffer_[size_++] = c;
  }
}

void SignalSafeText::append_unsigned(std::uint64_t value) {
  // The largest 64-bit value has 20 decimal digits.
  char digits[20];
  std::size_t n = 0;
  // The test comes last so that zero still yields one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char reversed[20];
  for (std::size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
  append({reversed, n});
}

// For -45 the complement is 44, and adding 1 gives the magnitude 45.
void SignalSafeText::append_decimal(std::int64_t value) {
  if (value >= 0) return append_unsigned(static_cast<std::uint64_t>(value));
  append("-");
  // The magnitude of the most negative value does not fit the signed type.
  append_unsigned(~static_cast<std::uint64_t>(value) + 1);
}

void SignalSafeText::append_hex(std::uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  char digits[16];
  std::size_t n = 0;
  do {
    digits[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  // Two characters of prefix and at most 16 digits, one for each 4 bits.
  char text[18] = {'0', 'x'};
  for (std::size_t i = 0; i < n; ++i) text[2 + i] = digits[n - 1 - i];
  append({text, n + 2});
}

}  // namespace mv::crash
