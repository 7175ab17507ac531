#pragma once
// Reading the client's own small files in its data directory (the window
// state, the permission answers, the instance lock). The directory is the
// player's: anything may stand where such a file is expected, so these
// readers never block and never read without bound. A symbolic link to a
// regular file is followed (a player may keep the data on links); what the
// path leads to is opened without blocking and used only when it is a
// regular file.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "core/unique_fd.hpp"

namespace mv {

// The most any of the client's own files holds; they are a few hundred
// bytes.
inline constexpr std::size_t kDataFileLimit = 64 * 1024;

// Why a data file was not opened or read.
struct DataFileRefusal {
  // The path leads to something other than a regular file (a FIFO, a device,
  // a directory, a socket, a loop of links): it holds nothing of the client's.
  bool not_regular = false;
  std::string reason;  // "not a regular file (a FIFO)", or the system's text
};

// Opens `path` for reading without blocking. None when nothing is there (a
// link to nothing included).
std::expected<std::optional<UniqueFd>, DataFileRefusal> open_data_file(const std::string& path);

// The contents of `path` when it is a regular file of at most `limit` bytes;
// none when nothing is there. Otherwise why not: "not a regular file (a
// FIFO)", "larger than 65536 bytes", or the system's text.
std::expected<std::optional<std::string>, std::string> read_data_file(const std::string& path, std::size_t limit);

}  // namespace mv
