#pragma once
// Ending the application to start the newly installed program.

#include "core/app_handle.hpp"

namespace mv {

// On the main thread: runs the shutdown clean-up and relaunches at once. On
// any other thread: sets `relaunch_at_exit`, asks the run loop to end with
// exit code 2147483647 and blocks this thread for good; the loop's exit
// handling then relaunches. If the loop is already gone, the relaunch happens
// here, unless the main thread has claimed it first.
[[noreturn]] void restart_application(const AppHandle& app);

// Claims the pending relaunch for the caller; true for exactly one caller
// after `relaunch_at_exit` was set.
bool claim_relaunch(App& app);

}  // namespace mv
