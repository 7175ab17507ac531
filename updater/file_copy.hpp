#pragma once
// Copying a file's bytes from one descriptor to another without holding the
// file in memory.

#include <cstdint>
#include <expected>

namespace mv::updater {

// Copies the first `size` bytes of `from` (read at explicit offsets, so its
// own position does not matter) to `to` at its current position. The kernel
// copies where it can; otherwise the bytes pass through a small buffer. The
// error is errno.
std::expected<void, int> copy_file_contents(int from, std::uint64_t size, int to);

}  // namespace mv::updater
