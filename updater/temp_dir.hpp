#pragma once
// Private temporary directories for the installer, and the places they may
// be made in.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::updater {

// The user's cache directory: XDG_CACHE_HOME when it is an absolute path,
// else ".cache" in the home directory (HOME, else the password database).
std::optional<std::filesystem::path> user_cache_dir();

// The directories a temporary directory may be created in, in the order
// they are tried: the system temporary directory (TMPDIR, else /tmp), the
// user's cache directory and the directory holding `program_path`. Those
// that cannot be determined are left out.
std::vector<std::filesystem::path> temp_dir_candidates(const std::filesystem::path& program_path);

// A directory created with a name of `prefix` and six random letters or
// digits, private to the user (mode 0700). It is removed with its contents
// when the object is destroyed, unless `keep` was called.
class PrivateTempDir {
 public:
  // The error is the operating system's text ("File exists" when every
  // name drawn was taken).
  static std::expected<PrivateTempDir, std::string> create(const std::filesystem::path& parent,
                                                           std::string_view prefix);

  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory on disk.
  void keep() { path_.clear(); }
  // Removes the directory and its contents now.
  void remove();

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace mv::updater
