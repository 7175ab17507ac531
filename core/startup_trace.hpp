#pragma once

#include <string_view>

namespace mv {

// Marks the end of a start-up step for profiling. With the variable
// MOURNVALE_STARTUP_TRACE set to 1, each mark writes one line to standard
// error: "startup-trace <CLOCK_MONOTONIC in µs> <VmRSS in KiB> <step>", which
// bench/startup_steps.py turns into a table of each step's cost. Otherwise a
// mark costs one test of a flag read once.
void startup_mark(std::string_view step);

}  // namespace mv
