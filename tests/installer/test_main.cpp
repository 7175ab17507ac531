// The installer tests' entry point. Started with "--relaunch-helper", the
// binary instead plays a client that restarts after an update (see
// relaunch_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/launch_environment.hpp"
#include "scratch.hpp"
#include "updater/executable_path.hpp"
#include "updater/relaunch.hpp"

namespace {

// Resolves the executable path, then replaces the executable file the way a
// package manager does (the old file is renamed away, a new one takes its
// path) with a script that records how it was started, and relaunches.
[[noreturn]] void relaunch_helper(int argc, char** argv) {
  mv::LaunchEnvironment launch = mv::LaunchEnvironment::capture(argc, argv);
  const auto& exe = mv::updater::current_executable_path();
  if (!exe || argc < 3) std::exit(3);
  std::string record = argv[2];
  if (std::rename(exe->c_str(), (*exe + ".old").c_str()) != 0) std::exit(4);
  mv::test::write_file(*exe,
                       "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + mv::test::quote(record) + ".part && mv " +
                           mv::test::quote(record) + ".part " + mv::test::quote(record) + "\n",
                       0755);
  mv::updater::relaunch_executable(launch);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--relaunch-helper") == 0) relaunch_helper(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
