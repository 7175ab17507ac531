/*
 * Copies bytes between descriptors with copy_file_range and changes to pread and write_all when
 * the kernel cannot serve the pair. Both loops count size down and track the read offset, so the
 * fallback takes over exactly where the kernel copy stopped.
 */
#include "updater/file_copy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "updater/unique_fd.hpp"

namespace mv::updater {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// Errors after which copy_file_range cannot serve this pair of files at all,
// while plain reads and writes still can.
bool kernel_copy_unavailable(int code) {
  return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF;
}

std::expected<void, int> copy_through_buffer(int from, off_t offset, std::uint64_t size, int to) {
  // A copy below 1 MiB allocates only its own size.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize)));
  while (size > 0) {
    ssize_t n = ::pread(from, buffer.data(), std::min<std::uint64_t>(size, buffer.size()), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);  // the file is shorter than it was
    if (auto w = write_all(to, buffer.data(), static_cast<std::size_t>(n)); !w) return w;
    offset += n;
    size -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, int> copy_file_contents(int from, std::uint64_t size, int to) {
  off_t offset = 0;
  while (size > 0) {
    // The call advances offset itself and, with null for the output offset, moves the position of
    // `to`; the fallback relies on both.
    ssize_t n = ::copy_file_range(from, &offset, to, nullptr, std::min<std::uint64_t>(size, SSIZE_MAX), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && kernel_copy_unavailable(errno)) return copy_through_buffer(from, offset, size, to);
    if (n < 0) return std::unexpected(errno);
    // Zero means no progress, so without this return the loop would never end.
    if (n == 0) return std::unexpected(EIO);
    size -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace mv::updater
