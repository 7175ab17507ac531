#pragma once
// Small helpers shared by the minisign tests: base64 encoding through
// libsodium (so the encoder under test is never our own decoder's mirror) and
// running the minisign CLI.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace mv::test {

// Standard base64 with padding.
std::string to_base64(std::span<const unsigned char> bytes);
std::string to_base64(std::string_view text);

std::span<const unsigned char> as_bytes(std::string_view text);

// Runs minisign with the given arguments and standard input from /dev/null;
// fails the current test when it does not exit with status 0.
void run_minisign(const std::vector<std::string>& args);

}  // namespace mv::test
