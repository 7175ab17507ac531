#pragma once
// Process arguments and AppImage variables captured once at start-up.

#include <optional>
#include <string>
#include <vector>

namespace mv {

struct LaunchEnvironment {
  std::vector<std::string> args;  // raw bytes as the kernel passed them, program path first
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;

  static LaunchEnvironment capture(int argc, char** argv);
};

}  // namespace mv
