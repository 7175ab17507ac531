/*
 * Picks the program to start again, starts it detached with the original arguments, and ends this
 * process even when no path is known.
 */
#include "updater/relaunch.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/process_exit.hpp"
#include "updater/child_process.hpp"
#include "updater/executable_path.hpp"

namespace mv::updater {

void relaunch_executable(const LaunchEnvironment& launch) {
  std::string path;
  if (launch.appimage)
    path = *launch.appimage;
  else if (const auto& exe = current_executable_path())
    path = *exe;
  if (!path.empty()) {
    std::vector<std::string> argv{path};
    // The first argument is the old program name, whose place the path has taken; with no
    // arguments, begin() + 1 would pass the end.
    if (!launch.args.empty()) argv.insert(argv.end(), launch.args.begin() + 1, launch.args.end());
    (void)spawn_detached(argv);
  }
  std::fflush(stderr);
  end_process(0);
}

}  // namespace mv::updater
