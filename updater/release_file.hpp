#pragma once
// A release on disk, from its first downloaded byte until it is installed:
// one file, readable and writable by the user only (0600), alone in a private
// temporary directory (0700). The directory goes with the object, so a
// failed, refused or abandoned download leaves nothing behind, and memory
// holds only the block being written, whatever the release's size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updater/temp_dir.hpp"
#include "updater/unique_fd.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// A read-only memory map of a whole file; an empty file maps to no bytes.
class MappedFile {
 public:
  // The error is the operating system's text.
  static std::expected<MappedFile, std::string> map(int fd, std::uint64_t size);

  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const unsigned char> bytes() const { return {data_, size_}; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

class ReleaseFile {
 public:
  static constexpr const char* kDirPrefix = "kestrel_release";
  static constexpr const char* kFileName = "release";
  // Appended bytes are gathered into blocks of this size before they are written.
  static constexpr std::size_t kBlockSize = 1 << 20;

  // Makes the directory and the empty file in the first of `candidates`
  // where both can be made and where `announced` bytes, when known, fit in
  // the free space. Fails with NoTempDir naming every directory tried and
  // why it was passed over.
  static std::expected<ReleaseFile, UpdateError> create(const std::vector<std::filesystem::path>& candidates,
                                                        std::optional<std::uint64_t> announced = std::nullopt);

  // A release stored earlier at `path`, opened for reading: a regular file
  // of the user's own, not reached through a symbolic link. The file and its
  // directory stay when the object goes. The error is the operating
  // system's text, or says what else stands there.
  static std::expected<ReleaseFile, std::string> open_stored(const std::filesystem::path& path);

  ReleaseFile(ReleaseFile&&) noexcept = default;
  ReleaseFile& operator=(ReleaseFile&&) noexcept = default;
  ReleaseFile(const ReleaseFile&) = delete;
  ReleaseFile& operator=(const ReleaseFile&) = delete;
  ~ReleaseFile() = default;

  // Writes `bytes` at the end of the file (the caller hands over whole
  // blocks of kBlockSize, and a shorter last one). Before they are written
  // the free space of the directory is looked at: a release that will not
  // fit (the rest of the announced length, or the bytes themselves) fails
  // with a text naming the directory before the file system is full.
  // Failures are TempFile errors.
  std::expected<void, UpdateError> append(std::span<const unsigned char> bytes);

  const std::filesystem::path& path() const { return path_; }
  // The temporary directory the private directory was made in.
  const std::filesystem::path& parent() const { return parent_; }
  std::uint64_t size() const { return written_; }
  int fd() const { return fd_.get(); }

  // Up to `n` bytes from the start of the written file.
  std::expected<std::vector<unsigned char>, UpdateError> head(std::size_t n) const;
  // The written file, mapped read-only.
  std::expected<MappedFile, UpdateError> map() const;

  // Makes `path` a new file, readable by the user only, holding the release:
  // a second name for the same file where the file system allows, a copy
  // elsewhere. The error is the operating system's text.
  std::expected<void, std::string> place_at(const std::filesystem::path& path) const;

 private:
  ReleaseFile(std::optional<PrivateTempDir> dir, std::filesystem::path parent, std::filesystem::path path, UniqueFd fd,
              std::optional<std::uint64_t> announced);
  UpdateError write_error(int code, std::size_t block) const;

  std::optional<PrivateTempDir> dir_;  // none for a stored release
  std::filesystem::path parent_;
  std::filesystem::path path_;
  UniqueFd fd_;
  std::optional<std::uint64_t> announced_;
  std::uint64_t written_ = 0;
};

// The bytes free for an unprivileged writer in `dir`, or nothing when the
// file system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& dir);

}  // namespace mv::updater
