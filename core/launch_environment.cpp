#include "core/launch_environment.hpp"

#include <cstdlib>

namespace mv {

LaunchEnvironment LaunchEnvironment::capture(int argc, char** argv) {
  LaunchEnvironment env;
  for (int i = 0; i < argc; ++i) env.args.emplace_back(argv[i]);
  // Present-but-empty is kept apart from unset.
  if (const char* v = std::getenv("APPIMAGE")) env.appimage = v;
  if (const char* v = std::getenv("APPDIR")) env.appdir = v;
  return env;
}

}  // namespace mv
