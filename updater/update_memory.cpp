/*
 * Carries the manifest, the check schedule and the rollout seed from one run to the next. load
 * reads them, check_memory hands the manifest and seed to a check, and remember takes in the
 * check's outcome and rewrites the files whose content changed. A missing folder or a file that
 * fails costs persistence but does not stop a check: the members in memory go on serving the
 * current run.
 */
#include "updater/update_memory.hpp"

#include <time.h>

#include <cmath>
#include <cstdint>

#include "core/random_bytes.hpp"
#include "updater/install_seed.hpp"
#include "updater/private_file.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

// The text of a kept file, or none; a file that cannot be read costs a line.
std::optional<std::string> read_kept(const fs::path& path, const LineSink& log) {
  auto text = read_private_file(path);
  if (!text) {
    log("the kept file " + path.string() + " could not be read (" + text.error() + "): ignored");
    return std::nullopt;
  }
  return *text;
}

// Parse returns either the value or an error text that goes into the log line. No folder, no
// readable text and a failed parse all end as nullopt, so callers need one fallback only.
template <class T, class Parse>
std::optional<T> load_kept(const std::optional<fs::path>& folder, const char* name, Parse parse, const LineSink& log) {
  if (!folder) return std::nullopt;
  const fs::path path = *folder / name;
  auto text = read_kept(path, log);
  if (!text) return std::nullopt;
  auto parsed = parse(*text);
  if (!parsed) {
    log("the kept file " + path.string() + " is damaged (" + parsed.error() + "): ignored");
    return std::nullopt;
  }
  return std::move(*parsed);
}

// A failed write is logged and not returned, because the caller has already updated its member and
// can carry on without the file.
void keep(const std::optional<fs::path>& folder, const char* name, const std::string& text, const LineSink& log) {
  if (!folder) return;
  if (auto kept = replace_private_file(*folder / name, text); !kept) log("could not keep " + kept.error());
}

// Uniform in [0, 1) from the system's random source; the middle of the
// range should the source fail, which still spreads nothing but waits.
double random_unit() {
  std::uint8_t bytes[8];
  if (!fill_random(bytes)) return 0.5;
  std::uint64_t bits = 0;
  for (std::uint8_t b : bytes) bits = bits << 8 | b;
  // A double holds 53 significant bits, so the low 11 of the 64 are dropped and the rest scaled by
  // 2^-53. The largest result is (2^53 - 1) / 2^53, still below 1; rounding all 64 bits could give
  // exactly 1.
  return std::ldexp(static_cast<double>(bits >> 11), -53);
}

}  // namespace

UpdateMemory UpdateMemory::load(const UpdateFolders& folders, const LineSink& log) {
  UpdateMemory memory;
  // Kept so that remember writes to the same folders this run was loaded from.
  memory.folders_ = folders;
  memory.manifest_ = load_kept<KeptManifest>(folders.cache, kKeptManifestFile, parse_kept_manifest, log);
  memory.schedule_ =
      load_kept<CheckSchedule>(folders.cache, kScheduleFile, parse_schedule, log).value_or(CheckSchedule{});
  if (folders.data) {
    auto loaded = load_install_seed(*folders.data);
    memory.seed_ = loaded.seed;
    if (loaded.line) log(*loaded.line);
  }
  return memory;
}

CheckMemory UpdateMemory::check_memory() const {
  CheckMemory memory;
  memory.manifest = manifest_;
  memory.seed = seed_;
  return memory;
}

std::optional<WallClock> UpdateMemory::waiting_until(WallClock now) const {
  // The qualification is needed: inside the class the plain name finds this one-argument member
  // and hides the free function.
  return updater::waiting_until(schedule_, now);
}

void UpdateMemory::remember(const HostCheck& check, WallClock now, const LineSink& log) {
  // An empty keep leaves the earlier manifest in place, and an equal one saves a write.
  if (check.keep && check.keep != manifest_) {
    manifest_ = check.keep;
    keep(folders_.cache, kKeptManifestFile, kept_manifest_text(*manifest_), log);
  }
  const CheckSchedule next = next_schedule(schedule_, check.answer, now, random_unit());
  if (next != schedule_) {
    schedule_ = next;
    keep(folders_.cache, kScheduleFile, schedule_text(schedule_), log);
  }
  // Outside the comparison above, so the line can appear even when the schedule stayed the same.
  if (auto line = schedule_line(check.answer, next, now)) log(*line);
}

std::string wall_clock_text(WallClock time) {
  const time_t seconds = static_cast<time_t>(time.time_since_epoch().count());
  struct tm fields {};
  char text[32] = "";
  // If the time cannot be broken down, text stays empty and an empty string is returned.
  if (gmtime_r(&seconds, &fields)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
  return text;
}

}  // namespace mv::updater
