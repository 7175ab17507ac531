#pragma once
// Fatal start-up failures: one report on standard error, then status 101.

#include <source_location>
#include <string_view>

namespace mv {

inline constexpr int kFatalStatus = 101;

// Prints "thread '<name>' panicked at <file>:<line>:" and the message, then
// ends the process with status 101.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

// The current thread's name, as the operating system shows it.
std::string current_thread_name();

}  // namespace mv
