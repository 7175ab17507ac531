#include "updater/release_bytes.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mv::updater {

namespace {
constexpr std::size_t kMinimumStep = 64 * 1024;
}

std::size_t next_capacity(std::size_t needed, std::size_t current, std::optional<std::uint64_t> expected_total) {
  if (needed <= current) return current;
  std::size_t grown = std::max({needed, current * 2, kMinimumStep});
  if (expected_total && *expected_total >= needed) grown = std::min<std::uint64_t>(grown, *expected_total);
  return grown;
}

ReleaseBytes::~ReleaseBytes() { std::free(data_); }

ReleaseBytes::ReleaseBytes(ReleaseBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReleaseBytes& ReleaseBytes::operator=(ReleaseBytes&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool ReleaseBytes::append(std::span<const unsigned char> chunk, std::optional<std::uint64_t> expected_total) {
  if (chunk.empty()) return true;
  if (chunk.size() > SIZE_MAX - size_) return false;
  std::size_t needed = size_ + chunk.size();
  if (needed > capacity_) {
    std::size_t target = next_capacity(needed, capacity_, expected_total);
    // realloc lets large buffers grow by remapping pages instead of copying,
    // so the file is never held twice while it grows.
    void* grown = std::realloc(data_, target);
    if (!grown) return false;
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = target;
  }
  std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ = needed;
  return true;
}

void ReleaseBytes::shrink_to_fit() {
  if (capacity_ == size_) return;
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (void* shrunk = std::realloc(data_, size_)) {
    data_ = static_cast<unsigned char*>(shrunk);
    capacity_ = size_;
  }
}

}  // namespace mv::updater
