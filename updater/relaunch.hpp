#pragma once
#include "core/launch_environment.hpp"

namespace mv::updater {

// Starts the installed program again and ends this process with status 0.
// The program is the AppImage captured at start-up when there was one, else
// the executable path resolved before the update replaced anything; it gets
// the original arguments without the program name. A failure to start it is
// ignored: the process ends either way.
[[noreturn]] void relaunch_executable(const LaunchEnvironment& launch);

}  // namespace mv::updater
