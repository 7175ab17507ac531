#pragma once
// Runs one job on a dedicated thread with a large stack and joins it at once.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace mv {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated kestrel context creation";

// Starts a thread named `kContextThreadName` (the OS keeps its first 15
// bytes) with an 8 MiB stack, runs `job` on it and waits for it. The error
// describes why the thread could not be started.
std::expected<void, std::string> run_on_context_thread(std::function<void()> job);

}  // namespace mv
