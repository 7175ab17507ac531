#include "updater/executable_path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mv::updater {

const std::expected<std::string, std::string>& current_executable_path() {
  // A function-local static is initialised exactly once, also when several
  // threads ask at the same time.
  static const std::expected<std::string, std::string> path = []() -> std::expected<std::string, std::string> {
    char resolved[PATH_MAX];
    if (!::realpath("/proc/self/exe", resolved)) return std::unexpected(std::string(std::strerror(errno)));
    return std::string(resolved);
  }();
  return path;
}

}  // namespace mv::updater
