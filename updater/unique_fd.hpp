#pragma once
// A file descriptor owned by one object, and writing a whole buffer to one.

#include <cstddef>
#include <expected>

#include "core/unique_fd.hpp"

namespace mv::updater {

using mv::UniqueFd;

// Writes all `size` bytes, retrying after interruptions; the error is errno.
std::expected<void, int> write_all(int fd, const void* data, std::size_t size);

}  // namespace mv::updater
