/*
 * Calls getrandom until the span is full, since one call may give fewer bytes than asked.
 */
#include "core/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace mv {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // Interrupted by a signal before giving any bytes: ask for the same remainder again.
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace mv
