#pragma once
// The canonical path of the running executable, determined once per process.
// It must be resolved before an update replaces the file: afterwards the
// process image may point at a deleted file.

#include <expected>
#include <string>

namespace mv::updater {

// The first call resolves the path; every later call returns the same result.
// The error is the operating system's text.
const std::expected<std::string, std::string>& current_executable_path();

}  // namespace mv::updater
