/*
 * Builds the parts of a download's path by string work alone, without looking at the disk.
 * safe_file_name gives the base name, numbered_name the variants for a caller counting past names
 * already taken, and download_folder the directory.
 */
#include "webview/logic/download_name.hpp"

#include "core/utf8_prefix.hpp"

namespace mv::webview {
namespace {

constexpr std::string_view kFallbackName = "download";
constexpr std::string_view kFallbackFolder = "Downloads";
constexpr std::size_t kMaxNameBytes = 200;

std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  std::string name;
  // The cast keeps UTF-8 bytes from 0x80 up, which are negative where char is signed and would be
  // dropped as control characters.
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.size() > kMaxNameBytes) name = std::string(utf8_prefix(name, kMaxNameBytes));
  return name.empty() ? std::string(kFallbackName) : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  std::size_t dot = name.rfind('.');
  // A dot in front marks no extension: ".save" becomes ".save (1)", while "a.tar.gz" becomes
  // "a.tar (1).gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::string download_folder(std::optional<std::string_view> desktop_download_dir, std::string_view home) {
  const std::string_view own_home = trim_trailing_slashes(home);
  if (desktop_download_dir && !desktop_download_dir->empty()) {
    std::string_view dir = trim_trailing_slashes(*desktop_download_dir);
    // Both sides are trimmed, so "/home/p/" matches home "/home/p" and the result is
    // "/home/p/Downloads".
    if (dir != own_home) return std::string(dir);
  }
  return std::string(own_home) + (own_home == "/" ? "" : "/") + std::string(kFallbackFolder);
}

}  // namespace mv::webview
