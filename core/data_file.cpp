#include "core/data_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv {
namespace {

// O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, and
// some devices wait for their line. O_NOCTTY: a terminal does not become the
// client's.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

DataFileRefusal not_regular(const std::string& why) { return {true, "not a regular file (" + why + ")"}; }

// The errors of open() that say what the path leads to rather than why it
// could not be opened: a socket or a device without a driver, or links
// that lead round in a circle.
bool names_the_kind(int error) { return error == ENXIO || error == ENODEV || error == ELOOP; }

}  // namespace

std::expected<std::optional<UniqueFd>, DataFileRefusal> open_data_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), kOpenFlags));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (names_the_kind(error)) return std::unexpected(not_regular(std::strerror(error)));
    return std::unexpected(DataFileRefusal{false, std::strerror(error)});
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(DataFileRefusal{false, std::strerror(errno)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(kind_of(st.st_mode)));
  return fd;
}

std::expected<std::optional<std::string>, std::string> read_data_file(const std::string& path, std::size_t limit) {
  auto opened = open_data_file(path);
  if (!opened) return std::unexpected(opened.error().reason);
  if (!*opened) return std::nullopt;
  const int fd = (*opened)->get();
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  // The size on record saves reading a large file; the reads below keep
  // the bound for files that grow meanwhile or report no size (/proc).
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::size_t>(st.st_size) > limit)
    return std::unexpected(too_large);
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return std::unexpected(too_large);
  text.resize(got);
  return text;
}

}  // namespace mv
