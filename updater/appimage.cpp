#include "updater/appimage.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "updater/file_copy.hpp"
#include "updater/temp_dir.hpp"
#include "updater/temp_place.hpp"
#include "updater/unique_fd.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTempPrefix = "kestrel_current_app";
constexpr const char* kBackupName = "current_app.AppImage";
constexpr const char* kAppImageExtension = "AppImage";
constexpr std::size_t kArchiveBlockSize = 1 << 20;
// The installed program must start: whatever bits the release carries, its
// owner may read and execute it.
constexpr mode_t kRunnableByOwner = S_IRUSR | S_IXUSR;

UpdateError io_failure(int code) { return UpdateError(UpdateErrorKind::IoFailure, std::strerror(code)); }
UpdateError io_failure(std::string text) { return UpdateError(UpdateErrorKind::IoFailure, std::move(text)); }

// More than two bytes, starting with a gzip header using deflate.
bool is_gzip(const ReleaseFile& release) {
  auto head = release.head(3);
  return release.size() > 2 && head && head->size() == 3 && (*head)[0] == 0x1F && (*head)[1] == 0x8B &&
         (*head)[2] == 0x08;
}

// The text after the last dot of the file name; a name whose only dot leads
// it (".AppImage") has none.
bool has_appimage_extension(std::string_view entry_path) {
  std::string_view name =
      entry_path.substr(entry_path.rfind('/') == std::string_view::npos ? 0 : entry_path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == kAppImageExtension;
}

// Creates (or truncates) the program file and copies the release into it.
std::expected<void, UpdateError> write_file(const fs::path& path, const ReleaseFile& release, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return std::unexpected(io_failure(errno));
  if (auto w = copy_file_contents(release.fd(), release.size(), fd.get()); !w)
    return std::unexpected(io_failure(w.error()));
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(io_failure(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(io_failure(errno));
  if (fd.close() != 0) return std::unexpected(io_failure(errno));
  return {};
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Unpacks the entry the archive is positioned at to `path`, with the entry's
// permission bits and modification time.
std::expected<void, UpdateError> unpack_entry(archive* a, archive_entry* entry, const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return std::unexpected(io_failure(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return std::unexpected(io_failure(archive_error_string(a) ? archive_error_string(a) : "archive read error"));
    // Sparse entries leave holes between blocks; seek over them.
    if (offset != written && ::lseek(fd.get(), offset, SEEK_SET) < 0) return std::unexpected(io_failure(errno));
    if (auto w = write_all(fd.get(), block, size); !w) return std::unexpected(io_failure(w.error()));
    written = offset + static_cast<la_int64_t>(size);
  }
  if (::ftruncate(fd.get(), archive_entry_size(entry)) != 0) return std::unexpected(io_failure(errno));
  if (::fchmod(fd.get(), (archive_entry_perm(entry) & 0777) | kRunnableByOwner) != 0)
    return std::unexpected(io_failure(errno));
  if (archive_entry_mtime_is_set(entry)) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = archive_entry_mtime(entry);
    times[1].tv_nsec = archive_entry_mtime_nsec(entry);
    if (::futimens(fd.get(), times) != 0) return std::unexpected(io_failure(errno));
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(io_failure(errno));
  if (fd.close() != 0) return std::unexpected(io_failure(errno));
  return {};
}

std::expected<void, UpdateError> unpack_appimage(const ReleaseFile& release, const fs::path& path) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return std::unexpected(io_failure(ENOMEM));
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // The archive is read from its file a block at a time.
  if (archive_read_open_filename(a.get(), release.path().c_str(), kArchiveBlockSize) != ARCHIVE_OK)
    return std::unexpected(UpdateError(UpdateErrorKind::NoAppImageInArchive));
  archive_entry* entry = nullptr;
  // An entry that cannot be read ends the walk.
  for (int rc = archive_read_next_header(a.get(), &entry); rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
       rc = archive_read_next_header(a.get(), &entry)) {
    const char* name = archive_entry_pathname(entry);
    if (!name || !has_appimage_extension(name)) continue;
    // Only a regular file can become the program.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    return unpack_entry(a.get(), entry, path);
  }
  return std::unexpected(UpdateError(UpdateErrorKind::NoAppImageInArchive));
}

// Puts the old program back after a failed replacement. If that fails too,
// the backup is the only copy of the old program: its directory is kept and
// the error tells the user where it is.
UpdateError restore_backup(PrivateTempDir& dir, const fs::path& backup, const fs::path& program_path,
                           UpdateError failure) {
  if (::rename(backup.c_str(), program_path.c_str()) == 0) return failure;
  int code = errno;
  dir.keep();
  return io_failure(std::string(std::strerror(code)) + "; the previous version of the program was kept at " +
                    backup.string());
}

}  // namespace

std::expected<void, UpdateError> replace_appimage(const ReleaseFile& release, const fs::path& program_path) {
  struct stat program {};
  if (::stat(program_path.c_str(), &program) != 0) return std::unexpected(io_failure(errno));

  // The backup of the program must be on its file system, so that putting
  // it back is a rename.
  auto replaced = first_usable_place<bool>(
      temp_dir_candidates(program_path), [&](const fs::path& candidate) -> std::expected<bool, PlaceRefused> {
        auto stop = [](UpdateError error) { return std::unexpected(PlaceRefused{"", std::move(error)}); };
        auto dir = PrivateTempDir::create(candidate, kTempPrefix);
        if (!dir) return std::unexpected(PlaceRefused{dir.error()});
        struct stat dir_stat {};
        if (::stat(dir->path().c_str(), &dir_stat) != 0) return stop(io_failure(errno));
        if (dir_stat.st_dev != program.st_dev)  // removed with `dir`
          return std::unexpected(PlaceRefused{"not on the AppImage's file system", std::nullopt, true});

        if (::chmod(dir->path().c_str(), 0700) != 0) return stop(io_failure(errno));
        fs::path backup = dir->path() / kBackupName;
        if (::rename(program_path.c_str(), backup.c_str()) != 0) return stop(io_failure(errno));

        auto written = is_gzip(release)
                           ? unpack_appimage(release, program_path)
                           : write_file(program_path, release, (program.st_mode & 07777) | kRunnableByOwner);
        if (!written) return stop(restore_backup(*dir, backup, program_path, std::move(written.error())));
        return true;  // the backup goes with `dir`
      });
  if (!replaced) return std::unexpected(std::move(replaced.error()));
  return {};
}

}  // namespace mv::updater
