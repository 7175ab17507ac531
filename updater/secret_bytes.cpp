/*
 * Holds sensitive bytes in a heap buffer that is wiped before it is released, and turns a dialog's
 * raw output into a trimmed UTF-8 password. Growing, assigning and destroying all go through
 * clear(), which does the wiping. password_from_dialog_output() first replaces invalid sequences,
 * so that the trimming can decode whole code points, and keeps its working copies in SecretBytes
 * too.
 */
#include "updater/secret_bytes.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace mv::updater {

SecretBytes::~SecretBytes() { clear(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this check a self-move would wipe and free the very bytes it is to keep.
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBytes::clear() noexcept {
  if (data_) {
    // Wipes the whole capacity, not just the bytes in use.
    sodium_memzero(data_, capacity_);
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void SecretBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Allocated before the old buffer is touched, so a throwing `new` leaves the object as it was.
  auto* fresh = static_cast<char*>(::operator new(capacity));
  if (size_) std::memcpy(fresh, data_, size_);
  // Saved because clear() resets size_ along with wiping the old buffer.
  std::size_t size = size_;
  clear();
  data_ = fresh;
  size_ = size;
  capacity_ = capacity;
}

void SecretBytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Doubling keeps repeated small appends from copying each time: 60 bytes in a buffer of 64, plus
  // 10 more, grow it to 128.
  if (size_ + bytes.size() > capacity_) reserve(std::max({size_ + bytes.size(), capacity_ * 2, std::size_t{64}}));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not
// one (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t valid_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // The second byte's limits do what the lead byte alone cannot: below A0 after E0 the value
    // would fit two bytes, and above 9F after ED it would be a surrogate. F0 and F4 are bounded
    // likewise below.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Length of the longest prefix of an invalid sequence that one replacement
// character stands for: the lead byte plus the continuation bytes that could
// still have belonged to it.
std::size_t invalid_prefix(std::string_view s) {
  // E2 82 followed by "A" gives 2, so one replacement covers both bytes and "A" is kept. ED A0 80
  // gives 1, since A0 cannot follow ED, and the two bytes left are then replaced one by one.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  std::size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  std::size_t n = 1;
  while (n < want && n < s.size() && (b(n) & 0xC0) == 0x80) {
    unsigned char next = b(n);
    if (n == 1 && ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
                   (c == 0xF4 && next > 0x8F)))
      break;
    ++n;
  }
  return n;
}

std::uint32_t decode(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  // Expects exactly one valid sequence, as its length alone selects the form.
  switch (s.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

SecretBytes password_from_dialog_output(const SecretBytes& output) {
  SecretBytes text;
  std::string_view in = output.view();
  for (std::size_t i = 0; i < in.size();) {
    if (std::size_t n = valid_sequence(in.substr(i))) {
      text.append(in.substr(i, n));
      i += n;
    } else {
      text.append(std::string_view(kReplacement, 3));
      // At least 1, so the loop always moves on.
      i += invalid_prefix(in.substr(i));
    }
  }
  // Trim on code point boundaries of the now valid text.
  std::string_view all = text.view();
  std::size_t begin = 0;
  while (begin < all.size()) {
    std::size_t n = valid_sequence(all.substr(begin));
    if (!is_white_space(decode(all.substr(begin, n)))) break;
    begin += n;
  }
  std::size_t end = all.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte. For "a" followed by E3 80 80, start
    // goes from 3 to 1, the three bytes decode to U+3000, and end becomes 1.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(all[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(all.substr(start, end - start)))) break;
    end = start;
  }
  // A text of white space alone leaves begin equal to end, and the result is empty.
  SecretBytes trimmed;
  trimmed.append(all.substr(begin, end - begin));
  return trimmed;
}

}  // namespace mv::updater
