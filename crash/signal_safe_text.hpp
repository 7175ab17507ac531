#pragma once
// Text assembled inside a signal handler: appends into a buffer given at
// construction, never allocates, never calls the C library's formatting
// (which may lock or allocate), and stops at the buffer's end instead of
// writing past it. Every member is async-signal-safe.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mv::crash {

class SignalSafeText {
 public:
  SignalSafeText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void append(std::string_view text);
  // "123", "-45".
  void append_decimal(std::int64_t value);
  void append_unsigned(std::uint64_t value);
  // "0x7f12ab": lower case, no leading zeros, "0x0" for zero.
  void append_hex(std::uint64_t value);

  std::string_view view() const { return {buffer_, size_}; }
  // Whether something did not fit; the text then ends where the buffer did.
  bool truncated() const { return truncated_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool truncated_ = false;
};

}  // namespace mv::crash
