#pragma once
#include "core/launch_environment.hpp"

namespace mv::updater {

// Starts the installed program again with the original arguments (program
// name excluded) and ends this process with status 0.
[[noreturn]] void relaunch_executable(const LaunchEnvironment& launch);

}  // namespace mv::updater
