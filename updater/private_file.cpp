/*
 * Writes and reads small files kept private to the user. Replacing a file chains the helpers:
 * folders are made, a random sibling name is chosen, the text is written and flushed there, and a
 * rename puts it in place. A step that fails ends the chain with its error text, and the file
 * already at the path stays as it was.
 */
#include "updater/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/data_file.hpp"
#include "core/random_bytes.hpp"
#include "updater/unique_fd.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

std::string os_error(int code) { return std::strerror(code); }

// ".<name>.new-<16 hex digits>": hidden, and never the name of a kept file.
std::expected<fs::path, std::string> sibling_name(const fs::path& path) {
  std::uint8_t bytes[8];
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (std::uint8_t b : bytes) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  // The sibling stays in the target's own folder because rename cannot cross file systems.
  return path.parent_path() / ("." + path.filename().string() + ".new-" + suffix);
}

}  // namespace

std::expected<void, std::string> make_private_dirs(const fs::path& dir) {
  // An empty path is the parent of a bare file name: the current folder, with nothing to make.
  if (dir.empty() || ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  // Only ENOENT means that a parent is missing. A path that is its own parent would recurse
  // without end.
  if (errno != ENOENT || dir == dir.parent_path()) return std::unexpected(dir.string() + ": " + os_error(errno));
  if (auto parent = make_private_dirs(dir.parent_path()); !parent) return parent;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(dir.string() + ": " + os_error(errno));
}

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(os_error(errno));
  if (auto written = write_all(fd.get(), text.data(), text.size()); !written)
    return std::unexpected(os_error(written.error()));
  // Flushed before the caller renames it: otherwise a crash could leave the new name on a file
  // whose text never reached the disk. Some file systems report a failed write only at close.
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<void, std::string> replace_private_file(const fs::path& path, std::string_view text) {
  if (auto made = make_private_dirs(path.parent_path()); !made) return made;
  auto temp = sibling_name(path);
  if (!temp) return std::unexpected(temp.error());
  if (auto written = write_new_file(*temp, text); !written) {
    ::unlink(temp->c_str());
    return std::unexpected(path.string() + ": " + written.error());
  }
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    // The unlink below may change errno, so the rename's code is kept first.
    const int error = errno;
    ::unlink(temp->c_str());
    return std::unexpected(path.string() + ": " + os_error(error));
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> read_private_file(const fs::path& path) {
  return read_data_file(path.string(), kDataFileLimit);
}

}  // namespace mv::updater
