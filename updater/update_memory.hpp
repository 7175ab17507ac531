#pragma once
// What the updater keeps from one run to the next besides a kept release:
// the install's rollout seed in the data directory, and in the cache folder
// beside the kept release the last manifest with its validators and the
// check schedule. Each file is outside input when read back: a damaged one
// costs one line and is treated as absent.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/check_schedule.hpp"
#include "updater/kept_manifest.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"

namespace mv::updater {

inline constexpr const char* kKeptManifestFile = "manifest.json";
inline constexpr const char* kScheduleFile = "check-schedule.json";

struct UpdateFolders {
  std::optional<std::filesystem::path> data;   // the install's seed
  std::optional<std::filesystem::path> cache;  // the kept manifest and the schedule
};

// Receives each line for standard error, without the "update check: " prefix.
using LineSink = std::function<void(const std::string&)>;

class UpdateMemory {
 public:
  // Reads what the folders keep, drawing the install's seed when it has
  // none.
  static UpdateMemory load(const UpdateFolders& folders, const LineSink& log);

  // What a check is given of it.
  CheckMemory check_memory() const;
  // When checks are paused (the host asked for it, or struggles), until when.
  std::optional<WallClock> waiting_until(WallClock now) const;
  // Keeps what `check` brought: the manifest worth keeping, and the
  // schedule after its answer; one line when the next checks are to wait.
  void remember(const HostCheck& check, WallClock now, const LineSink& log);

  const CheckSchedule& schedule() const { return schedule_; }

 private:
  UpdateFolders folders_;
  std::optional<KeptManifest> manifest_;
  std::optional<InstallSeed> seed_;
  CheckSchedule schedule_;
};

// "2026-05-01T10:00:00Z".
std::string wall_clock_text(WallClock time);

}  // namespace mv::updater
