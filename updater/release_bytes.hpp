#pragma once
// The downloaded release file: one contiguous buffer that grows as chunks
// arrive. Growth follows the announced size where it is believable, so an
// honest Content-Length ends with no slack and a false one cannot make the
// buffer much larger than what actually arrived.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mv::updater {

class ReleaseBytes {
 public:
  ReleaseBytes() = default;
  ~ReleaseBytes();
  ReleaseBytes(ReleaseBytes&& other) noexcept;
  ReleaseBytes& operator=(ReleaseBytes&& other) noexcept;
  ReleaseBytes(const ReleaseBytes&) = delete;
  ReleaseBytes& operator=(const ReleaseBytes&) = delete;

  // Appends a chunk; false when memory ran out (the content is unchanged).
  bool append(std::span<const unsigned char> chunk, std::optional<std::uint64_t> expected_total);
  // Gives back unused capacity once the download has ended.
  void shrink_to_fit();

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::span<const unsigned char> span() const { return {data_, size_}; }
  operator std::span<const unsigned char>() const { return span(); }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The capacity to grow to when `needed` bytes must fit and `current` are
// reserved: at least double (and at least 64 KiB), but never past the
// announced total while the data stays within it.
std::size_t next_capacity(std::size_t needed, std::size_t current, std::optional<std::uint64_t> expected_total);

}  // namespace mv::updater
