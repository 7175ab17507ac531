#pragma once
// A byte buffer for secrets such as a password: it never reallocates behind
// the caller's back (growing copies into a fresh buffer and wipes the old one)
// and wipes its memory when it is cleared or destroyed.

#include <cstddef>
#include <string_view>

namespace mv::updater {

class SecretBytes {
 public:
  SecretBytes() = default;
  ~SecretBytes();
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  void append(std::string_view bytes);
  // Wipes the contents and releases the memory.
  void clear() noexcept;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

 private:
  void reserve(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The password dialogs' answer: their output read as UTF-8 (invalid
// sequences become U+FFFD) with leading and trailing white space removed.
SecretBytes password_from_dialog_output(const SecretBytes& output);

}  // namespace mv::updater
