#pragma once
// The install's seed for the rollouts: 16 random bytes drawn once and kept
// in the data directory (mode 0600), so that its place in a release's
// rollout is the same at every start and after the program is replaced. It
// never leaves the machine.

#include <filesystem>
#include <optional>
#include <string>

#include "updater/rollout.hpp"

namespace mv::updater {

inline constexpr const char* kInstallSeedFile = "rollout-seed";

struct LoadedSeed {
  // None when no seed could be kept: such an install waits for the whole
  // rollout rather than drawing a new chance at every start.
  std::optional<InstallSeed> seed;
  // One line for the log when the kept seed was damaged or could not be
  // kept.
  std::optional<std::string> line;
};

// The seed kept in `data_folder`, drawn and kept there when there is none;
// a damaged one (not 32 hexadecimal digits, not a regular file, too large)
// is drawn anew.
LoadedSeed load_install_seed(const std::filesystem::path& data_folder);

// The seed's text in its file, and back.
std::string seed_text(const InstallSeed& seed);
std::optional<InstallSeed> parse_seed(std::string_view text);

}  // namespace mv::updater
