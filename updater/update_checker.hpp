#pragma once
// The update checker: the inputs of one check, built from the updater
// settings and facts of the running process.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/semver.hpp"
#include "core/updater_settings.hpp"
#include "updater/http_client.hpp"
#include "updater/http_date.hpp"
#include "updater/kept_manifest.hpp"
#include "updater/manifest.hpp"
#include "updater/rollout.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Decides whether a release is offered, given the running version.
using VersionRule = std::function<bool(const SemVer& current, const ReleaseManifest& manifest)>;

// What earlier checks left for this one. Empty, a check asks without
// validators, and an install without a seed waits for every rollout to
// finish.
struct CheckMemory {
  std::optional<KeptManifest> manifest;
  std::optional<InstallSeed> seed;
  // The player's clock, used for a rollout when the host sends no Date.
  std::function<WallClock()> clock = wall_clock_now;
};

struct UpdateChecker {
  std::string app_name;
  SemVer current_version;
  std::string pubkey;  // the configured release public key
  HeaderList headers;
  std::optional<std::string> target;
  VersionRule version_rule;
  // The configured transport with the caller's timeout and proxy choice.
  TransportSettings transport;
  std::vector<std::string> endpoints;
  std::vector<std::string> args;
  std::string arch;
  std::string program_path;
  CheckMemory memory;
};

struct CheckerOptions {
  std::optional<std::string> target;                  // replaces "linux" and the platform keys
  std::vector<std::string> args;                      // the process's command-line arguments
  VersionRule version_rule;                           // replaces the default "strictly greater" rule
  std::optional<std::string> appimage;                // APPIMAGE as captured at start-up
  std::optional<std::vector<std::string>> endpoints;  // replaces the configured endpoints
  // The caller's transport choices; each one given replaces the configured one.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  bool no_proxy = false;
};

inline constexpr const char* kArchitecture = "x86_64";

std::expected<UpdateChecker, UpdateError> build_update_checker(std::string app_name, SemVer current_version,
                                                               UpdaterSettings settings, HeaderList headers,
                                                               CheckerOptions options = {});

}  // namespace mv::updater
