#include "updater/temp_dir.hpp"

#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kRandomChars = 6;
constexpr int kMaxAttempts = 1 << 16;

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::string random_name(std::string_view prefix) {
  if (sodium_init() < 0) std::abort();
  std::string name(prefix);
  for (int i = 0; i < kRandomChars; ++i)
    name += kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  return name;
}

}  // namespace

std::optional<fs::path> user_cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

std::vector<fs::path> temp_dir_candidates(const fs::path& program_path) {
  std::vector<fs::path> candidates;
  const char* tmpdir = std::getenv("TMPDIR");
  candidates.emplace_back(tmpdir ? tmpdir : "/tmp");
  if (auto cache = user_cache_dir()) candidates.push_back(*cache);
  if (program_path.has_parent_path()) candidates.push_back(program_path.parent_path());
  return candidates;
}

std::expected<PrivateTempDir, std::string> PrivateTempDir::create(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    fs::path path = parent / random_name(prefix);
    if (::mkdir(path.c_str(), 0700) == 0) return PrivateTempDir(std::move(path));
    if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::unexpected(std::string("too many temporary files exist"));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

void PrivateTempDir::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace mv::updater
