/*
 * Copies the arguments and environment values into owned strings and detects Flatpak by variable
 * or marker file.
 */
#include "core/launch_environment.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace mv {

LaunchEnvironment LaunchEnvironment::capture(int argc, char** argv) {
  LaunchEnvironment env;
  for (int i = 0; i < argc; ++i) env.args.emplace_back(argv[i]);
  // Present-but-empty is kept apart from unset.
  if (const char* v = std::getenv("APPIMAGE")) env.appimage = v;
  if (const char* v = std::getenv("APPDIR")) env.appdir = v;
  env.flatpak = inside_flatpak(std::getenv("FLATPAK_ID"));
  return env;
}

bool inside_flatpak(const char* flatpak_id, const char* info_file) {
  struct stat info {};
  // A nonempty id skips the file check; lstat does not follow links, so even a dangling one
  // counts.
  return (flatpak_id && *flatpak_id) || lstat(info_file, &info) == 0;
}

}  // namespace mv
