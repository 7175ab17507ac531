#pragma once
// Small helpers shared by the updater tests.

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace mv::updater {

using test::TempDir;

// Runs a shell command and returns its standard output.
std::string run_capture(const std::string& command);

}  // namespace mv::updater
