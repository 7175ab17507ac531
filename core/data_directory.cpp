#include "core/data_directory.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <glib.h>

namespace mv {

std::optional<std::string> default_data_directory(std::string_view identifier, const char* xdg_data_home,
                                                  const char* home) {
  std::filesystem::path root;
  if (xdg_data_home && xdg_data_home[0] == '/') {
    root = xdg_data_home;
  } else if (home && home[0] != '\0') {
    root = std::filesystem::path(home) / ".local/share";
  } else {
    return std::nullopt;
  }
  return (root / identifier).string();
}

std::optional<std::string> window_data_directory(std::string_view identifier, const WindowConfig& window) {
  if (window.incognito) return std::nullopt;
  if (window.data_directory) return window.data_directory;
  return default_data_directory(identifier, std::getenv("XDG_DATA_HOME"), g_get_home_dir());
}

std::expected<void, std::string> prepare_data_directory(const std::string& path) {
  // A directory that already exists on a read-only file system, or that
  // belongs to someone else, is found out by access(); creating it would
  // succeed as a no-op.
  if (g_mkdir_with_parents(path.c_str(), 0777) != 0 || access(path.c_str(), W_OK | X_OK) != 0)
    return std::unexpected(std::strerror(errno));
  return {};
}

std::string cookie_file(const std::string& data_directory) {
  return (std::filesystem::path(data_directory) / "cookies").string();
}

}  // namespace mv
