#pragma once

namespace mv {

// The entry routine. Starts the client and never returns: the process ends
// with the run loop's status, a relaunch, or a fatal failure.
[[noreturn]] void run();

}  // namespace mv
