#pragma once
// The background update task started once per process by the setup hook.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/semver.hpp"
#include "core/updater_settings.hpp"

namespace mv::updater {

struct UpdateTaskInputs {
  std::string app_name;
  SemVer current_version;
  UpdaterSettings settings;
  std::vector<std::string> args;
  std::optional<std::string> appimage;
  // Asks the application to end and relaunch; never returns.
  std::function<void()> restart;
};

// Checks for, downloads, verifies and installs a newer release, then
// restarts. Silent when there is nothing newer; one line on standard error
// when any step fails, after which the application carries on. Never throws.
void run_update_task(UpdateTaskInputs inputs) noexcept;

}  // namespace mv::updater
