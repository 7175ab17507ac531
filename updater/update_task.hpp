#pragma once
// The background update task started once per process by the setup hook.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/semver.hpp"
#include "core/updater_settings.hpp"
#include "updater/kept_release.hpp"
#include "updater/update_memory.hpp"
#include "updater/update_notice.hpp"

namespace mv::updater {

struct UpdateTaskInputs {
  std::string app_name;
  SemVer current_version;
  UpdaterSettings settings;
  std::vector<std::string> args;
  std::optional<std::string> appimage;
  // Asks the application to end and relaunch; never returns.
  std::function<void()> restart;
  // Whether the player has given the game input since its window opened,
  // asked once a release has verified. Until then a verified release is
  // installed and the application restarted at once; afterwards it is kept
  // in `keep_folder` and offered to the player. Without it, the release is
  // always installed at once. Called on the task's thread.
  std::function<bool()> player_gave_input;
  std::optional<std::filesystem::path> keep_folder;
  // A release kept before this run that still waits: when the check offers
  // its version again, it is offered to the player without a download.
  std::optional<KeptRelease> kept;
  // What the window shows of the update; called on the task's thread.
  NoticeSink notify;
  // Where the install's seed, the last manifest and the check schedule are
  // kept; without them every check asks afresh and rollouts wait for their
  // end.
  UpdateFolders folders;
};

// Writes "update check failed: " and `message` as one line on standard error.
void report_update_failure(const std::string& message);

// Writes "update check: " and `text` as one line on standard error: what
// was decided about a release or about the next checks.
void report_update_decision(const std::string& text);

// Checks for, downloads and verifies a newer release, then installs it and
// restarts, or keeps it for the player (see `player_gave_input`). Silent
// when there is nothing newer; one line on standard error when any step
// fails, after which the application carries on. Never throws.
void run_update_task(UpdateTaskInputs inputs) noexcept;

}  // namespace mv::updater
