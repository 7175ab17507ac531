/*
 * Calls write() until the whole buffer is out, since one call may take only part.
 */
#include "updater/unique_fd.hpp"

#include <cerrno>

namespace mv::updater {

std::expected<void, int> write_all(int fd, const void* data, std::size_t size) {
  auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // Zero sets no errno and could repeat forever.
    if (n == 0) return std::unexpected(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace mv::updater
