/*
 * Keeps a release in one file on disk and gives it out again as bytes, a map or a second file.
 * create finds a place and opens an empty file; append then grows it block by block and advances
 * written_, which head, map and place_at take as the file's length. open_stored starts instead
 * from a finished file, opened read-only, with written_ set from its size. Free space is looked at
 * before the file is made and again before a block is written, since other programs may fill the
 * disk meanwhile.
 */
#include "updater/release_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "updater/file_copy.hpp"
#include "updater/temp_place.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

std::string os_error(int code) { return std::strerror(code); }

// EDQUOT counts too: a user's quota can run out while the file system still has free blocks.
bool is_out_of_space(int code) { return code == ENOSPC || code == EDQUOT; }

std::string no_room_text(const fs::path& dir, std::uint64_t needed, std::uint64_t free) {
  return "not enough free space in " + dir.string() + " for the release: it needs " + std::to_string(needed) +
         " more bytes, " + std::to_string(free) + " are free";
}

}  // namespace

std::optional<std::uint64_t> free_space(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return std::nullopt;
  // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000. Widening before the product keeps it from overflowing where the
  // fields are 32 bits wide.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::expected<MappedFile, std::string> MappedFile::map(int fd, std::uint64_t size) {
  MappedFile mapped;
  // mmap refuses a length of zero, so an empty file gives the default object with no bytes.
  if (size == 0) return mapped;
  if (size > SIZE_MAX) return std::unexpected(os_error(EFBIG));
  // The map holds on to the file itself, so the descriptor may be closed while the map lives. The
  // file must not be shortened meanwhile: touching a page past its new end raises SIGBUS.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return std::unexpected(os_error(errno));
  // Read once from start to end: the kernel may read ahead far and drop
  // pages behind.
  ::madvise(p, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
  mapped.data_ = static_cast<const unsigned char*>(p);
  mapped.size_ = static_cast<std::size_t>(size);
  return mapped;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

// The source is left with a null pointer, which its destructor skips, so the pages are unmapped
// once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ReleaseFile::ReleaseFile(std::optional<PrivateTempDir> dir, fs::path parent, fs::path path, UniqueFd fd,
                         std::optional<std::uint64_t> announced)
    : dir_(std::move(dir)),
      parent_(std::move(parent)),
      path_(std::move(path)),
      fd_(std::move(fd)),
      announced_(announced) {}

std::expected<ReleaseFile, UpdateError> ReleaseFile::create(const std::vector<fs::path>& candidates,
                                                            std::optional<std::uint64_t> announced) {
  return first_usable_place<ReleaseFile>(
      candidates, [announced](const fs::path& candidate) -> std::expected<ReleaseFile, PlaceRefused> {
        if (announced) {
          auto free = free_space(candidate);
          // When the free space cannot be told, the candidate is still tried, and append looks
          // again later.
          if (free && *free < *announced)
            return std::unexpected(PlaceRefused{"the release needs " + std::to_string(*announced) + " bytes, " +
                                                std::to_string(*free) + " are free"});
        }
        auto dir = PrivateTempDir::create(candidate, kDirPrefix);
        if (!dir) return std::unexpected(PlaceRefused{dir.error()});
        // Built before the directory object is moved into the result below.
        fs::path path = dir->path() / kFileName;
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) return std::unexpected(PlaceRefused{os_error(errno)});
        return ReleaseFile(std::move(*dir), candidate, std::move(path), std::move(fd), announced);
      });
}

std::expected<ReleaseFile, std::string> ReleaseFile::open_stored(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging when a FIFO stands at the path; the type is tested only
  // afterwards.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(os_error(errno));
  struct stat st {};
  // Type and owner are read from the open descriptor, not from the path, so they belong to the
  // very file that is read later, even if the name is replaced in between.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::string("not the user's own file"));
  ReleaseFile file(std::nullopt, path.parent_path(), path, std::move(fd), std::nullopt);
  file.written_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

std::expected<void, std::string> ReleaseFile::place_at(const fs::path& path) const {
  // The second name keeps the data when the private directory and its own name are removed. If the
  // path already exists, link fails and so does the exclusive open below, so an existing file is
  // not overwritten.
  if (::link(path_.c_str(), path.c_str()) == 0) return {};
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(os_error(errno));
  if (auto copied = copy_file_contents(fd_.get(), written_, fd.get()); !copied)
    return std::unexpected(os_error(copied.error()));
  if (fd.close() != 0) return std::unexpected(os_error(errno));
  return {};
}

// Turns the code of a failed write into a TempFile error. For a full disk or quota the text tells
// how much was still to come: the announced bytes not yet written or, with no announced length or
// one already reached, the block.
UpdateError ReleaseFile::write_error(int code, std::size_t block) const {
  if (is_out_of_space(code)) {
    std::uint64_t rest = announced_ && *announced_ > written_ ? *announced_ - written_ : block;
    return UpdateError(UpdateErrorKind::TempFile, no_room_text(parent_, rest, free_space(parent_).value_or(0)));
  }
  return UpdateError(UpdateErrorKind::TempFile,
                     "could not write the release in " + parent_.string() + ": " + os_error(code));
}

std::expected<void, UpdateError> ReleaseFile::append(std::span<const unsigned char> block) {
  if (block.empty()) return {};
  // What is still to come: the rest of the announced length when the
  // release stays within it, else this block.
  const std::uint64_t after = written_ + block.size();
  // Within the announced length this comes to announced minus written: with 3500000 announced and
  // 1048576 written, a block of 1048576 makes after 2097152, and needed is 1048576 + 1402848 =
  // 2451424. A release that outgrows its announcement needs just the block.
  const std::uint64_t needed =
      block.size() + (announced_ && *announced_ > after ? *announced_ - after : std::uint64_t{0});
  if (auto free = free_space(parent_); free && *free < needed)
    return std::unexpected(UpdateError(UpdateErrorKind::TempFile, no_room_text(parent_, needed, *free)));
  if (auto w = write_all(fd_.get(), block.data(), block.size()); !w)
    return std::unexpected(write_error(w.error(), block.size()));
  // Advanced only once the whole block is written, so a failed block is not counted in size().
  written_ = after;
  return {};
}

std::expected<std::vector<unsigned char>, UpdateError> ReleaseFile::head(std::size_t n) const {
  std::vector<unsigned char> out(static_cast<std::size_t>(std::min<std::uint64_t>(n, written_)));
  std::size_t done = 0;
  while (done < out.size()) {
    // pread takes its own offset and leaves the descriptor's position alone, so reading the head
    // does not disturb later appends. It may return fewer bytes than asked, hence the loop.
    ssize_t r = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(UpdateError(UpdateErrorKind::IoFailure, os_error(errno)));
    // The file ended before written_ bytes; the result is cut to what was read.
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  return out;
}

std::expected<MappedFile, UpdateError> ReleaseFile::map() const {
  auto mapped = MappedFile::map(fd_.get(), written_);
  if (!mapped) return std::unexpected(UpdateError(UpdateErrorKind::IoFailure, mapped.error()));
  return std::move(*mapped);
}

}  // namespace mv::updater
