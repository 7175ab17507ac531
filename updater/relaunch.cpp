#include "relaunch.hpp"

#include <cstdlib>

namespace mv::updater {

void relaunch_executable(const LaunchEnvironment&) {
  // Starting the new program is added with the installer.
  std::exit(0);
}

}  // namespace mv::updater
