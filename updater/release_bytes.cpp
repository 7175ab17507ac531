#include "updater/release_bytes.hpp"

#include <sys/mman.h>
#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace mv::updater {

namespace {
constexpr std::size_t kMinimumStep = 64 * 1024;

// The buffer lives in its own anonymous mapping: growing it remaps the pages
// instead of copying them, so the file is never held twice and never copied
// while it grows, whatever the allocator's thresholds.
unsigned char* grow_mapping(unsigned char* data, std::size_t old_size, std::size_t new_size) {
  void* p = data ? mremap(data, old_size, new_size, MREMAP_MAYMOVE)
                 : mmap(nullptr, new_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // A release is hundreds of megabytes written once from start to end: huge
  // pages take one fault per 2 MiB instead of one per 4 KiB. Only a hint;
  // where the kernel declines, small pages serve as before.
  madvise(p, new_size, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(p);
}

void unmap(unsigned char* data, std::size_t size) {
  if (data) munmap(data, size);
}
}  // namespace

std::size_t next_capacity(std::size_t needed, std::size_t current, std::optional<std::uint64_t> expected_total) {
  if (needed <= current) return current;
  std::size_t grown = std::max({needed, current * 2, kMinimumStep});
  if (expected_total && *expected_total >= needed) grown = std::min<std::uint64_t>(grown, *expected_total);
  return grown;
}

ReleaseBytes::~ReleaseBytes() { unmap(data_, capacity_); }

ReleaseBytes::ReleaseBytes(ReleaseBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReleaseBytes& ReleaseBytes::operator=(ReleaseBytes&& other) noexcept {
  if (this != &other) {
    unmap(data_, capacity_);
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
    unsigned char* grown = grow_mapping(data_, capacity_, target);
    if (!grown) return false;
    data_ = grown;
    capacity_ = target;
  }
  std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ = needed;
  return true;
}

void ReleaseBytes::shrink_to_fit() {
  if (capacity_ == size_) return;
  if (size_ == 0) {
    unmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  void* shrunk = mremap(data_, capacity_, size_, 0);
  if (shrunk != MAP_FAILED) capacity_ = size_;
}

}  // namespace mv::updater
