#pragma once
// Starting the external programs the installer and the relaunch need. Names
// without a slash are looked up in PATH; children inherit the environment and
// the working directory, and start with default signal handling.

#include <expected>
#include <string>
#include <vector>

#include "updater/secret_bytes.hpp"

namespace mv::updater {

// How a child ended: its exit status, or -1 when a signal killed it.
struct ChildExit {
  int status = -1;
  bool success() const { return status == 0; }
};

// Starts `argv` with the standard streams inherited and does not wait; the
// error is the operating system's text.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Starts `argv` with the standard streams inherited and waits for it.
std::expected<ChildExit, std::string> run_inheriting(const std::vector<std::string>& argv);

// What run_piped does with the child's output and environment beyond the
// defaults (both outputs discarded, the environment inherited unchanged).
struct PipedOptions {
  // Receives the start of standard error, at most kErrorOutputLimit bytes.
  std::string* error_output = nullptr;
  // "NAME=value" entries that replace or add to the inherited environment.
  std::vector<std::string> environment;
};
inline constexpr std::size_t kErrorOutputLimit = 4096;

// Starts `argv` with pipes on all three standard streams, writes `input` to
// its standard input and closes it, and reads standard output and standard
// error until both end, so that the child can never block on a full pipe.
// Standard output is appended to `output` when given and otherwise
// discarded; standard error is kept only as `options` asks. Then waits for
// the child.
std::expected<ChildExit, std::string> run_piped(const std::vector<std::string>& argv, const SecretBytes& input,
                                                SecretBytes* output, const PipedOptions& options = {});

}  // namespace mv::updater
