#include "updater/temp_dir.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

// GLib replaces these six letters with a name of its own drawing.
constexpr std::string_view kNameTemplate = "XXXXXX";

// HOME, else the password database's entry (GLib reads them once).
std::optional<fs::path> home_dir() {
  const char* home = g_get_home_dir();
  if (home && *home) return fs::path(home);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> user_cache_dir() {
  // GLib would hand out a relative XDG_CACHE_HOME as it is; only an absolute
  // one is used.
  if (const char* xdg = g_getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

std::vector<fs::path> temp_dir_candidates(const fs::path& program_path) {
  std::vector<fs::path> candidates;
  // TMPDIR when it names something, else /tmp.
  candidates.emplace_back(g_get_tmp_dir());
  if (auto cache = user_cache_dir()) candidates.push_back(*cache);
  if (program_path.has_parent_path()) candidates.push_back(program_path.parent_path());
  return candidates;
}

std::expected<PrivateTempDir, std::string> PrivateTempDir::create(const fs::path& parent, std::string_view prefix) {
  std::string name = (parent / (std::string(prefix) + std::string(kNameTemplate))).string();
  if (!g_mkdtemp_full(name.data(), 0700)) return std::unexpected(std::string(std::strerror(errno)));
  return PrivateTempDir(fs::path(std::move(name)));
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
