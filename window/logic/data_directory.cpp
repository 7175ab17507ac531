/*
 * Derives the data directory from environment values the caller passes in, and the cookie file's
 * path from that directory. Nothing is created on disk.
 */
#include "window/logic/data_directory.hpp"

#include <filesystem>

namespace mv::window {

std::optional<std::string> default_data_directory(std::string_view identifier, const char* xdg_data_home,
                                                  const char* home) {
  std::filesystem::path root;
  // A relative value counts as unset, and the home directory is tried.
  if (xdg_data_home && xdg_data_home[0] == '/') {
    root = xdg_data_home;
  } else if (home && home[0] != '\0') {
    root = std::filesystem::path(home) / ".local/share";
  } else {
    return std::nullopt;
  }
  // The identifier must be relative: joining an absolute path would drop root.
  return (root / identifier).string();
}

std::string cookie_file(const std::string& data_directory) {
  return (std::filesystem::path(data_directory) / "cookies").string();
}

}  // namespace mv::window
