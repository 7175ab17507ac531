/*
 * Runs one update attempt from check to installation. update_once builds the checker, loads the
 * kept memory, asks the host unless a pause is running, and then offers a kept release, installs a
 * fresh one or keeps it for later. Failures travel back as UpdateError or as exceptions, and
 * run_update_task turns either into a single line. Progress goes to the window through the
 * optional notify callback.
 */
#include "updater/update_task.hpp"

#include <exception>
#include <expected>

#include "core/stderr_line.hpp"
#include "updater/download.hpp"
#include "updater/install.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"

namespace mv::updater {
namespace {

// Only Installed has a consequence in run_update_task, the restart; the other outcomes simply end
// the task.
enum class Outcome { NothingNewer, Installed, Offered, Waiting };

void tell(const UpdateTaskInputs& inputs, UpdateNotice notice) {
  if (inputs.notify) inputs.notify(std::move(notice));
}

// Tells the window that the download has ended, however it ends.
struct DownloadEnd {
  const UpdateTaskInputs& inputs;
  // Destructors are noexcept by default and this one may run while another exception unwinds, so a
  // throw from the callback has to be swallowed here or the process would terminate.
  ~DownloadEnd() {
    try {
      tell(inputs, notice::DownloadEnded{});
    } catch (...) {
    }
  }
};

// Downloads and verifies the release, telling the window how far it got.
std::expected<ReleaseFile, UpdateError> fetch(const UpdateTaskInputs& inputs, const PendingUpdate& update) {
  tell(inputs, notice::Downloading{update.version, std::nullopt});
  // Declared after the first notice and before the download, so the end notice follows every
  // Downloading notice, on success, on error and on an exception alike.
  DownloadEnd end{inputs};
  DownloadShare share;
  auto release = download(update,
                          [&](std::size_t chunk, std::optional<std::uint64_t> total) {
                            // Passing on changes only keeps the window from a notice per chunk. A
                            // 1000-byte body arriving byte by byte gives 101 notices here, one for
                            // each percent from 0 to 100.
                            if (share.add(chunk, total))
                              tell(inputs, notice::Downloading{update.version, share.percent()});
                          },
                          {});
  return release;
}

std::expected<Outcome, UpdateError> update_once(const UpdateTaskInputs& inputs) {
  CheckerOptions options;
  options.args = inputs.args;
  options.appimage = inputs.appimage;
  auto checker = build_update_checker(inputs.app_name, inputs.current_version, inputs.settings, {}, std::move(options));
  if (!checker) return std::unexpected(checker.error());
  auto memory = UpdateMemory::load(inputs.folders, report_update_decision);
  const WallClock now = wall_clock_now();
  // Leaves before any request is made, and without calling remember, so the stored schedule stays
  // as it was.
  if (auto until = memory.waiting_until(now)) {
    report_update_decision("the update host is not asked before " + wall_clock_text(*until) + " (in " +
                           std::to_string((*until - now).count()) + " s)");
    return Outcome::Waiting;
  }
  checker->memory = memory.check_memory();
  auto host = check_host(*checker);
  // Comes before the result is examined, so the answer to a failed check also counts for the
  // pacing of later ones. The clock is read again because check_host blocks on the network.
  memory.remember(host, wall_clock_now(), report_update_decision);
  if (host.decision_line) report_update_decision(*host.decision_line);
  auto& pending = host.result;
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return Outcome::NothingNewer;
  const PendingUpdate& update = **pending;
  // The same version is already on disk, so the download is skipped. Notes and the required flag
  // are taken from the current manifest, which may have changed since the release was kept.
  if (inputs.kept && inputs.kept->version == update.version) {
    KeptRelease kept = *inputs.kept;
    kept.notes = update.notes;
    kept.required = update.required;
    tell(inputs, notice::Ready{std::move(kept)});
    return Outcome::Offered;
  }
  auto release = fetch(inputs, update);
  // Asked only now because the player may have started during the download. Without a callback the
  // answer counts as no input.
  if (!release) return std::unexpected(release.error());
  // The player has not touched the game yet: nothing of theirs is lost.
  if (!inputs.player_gave_input || !inputs.player_gave_input()) {
    if (auto installed = install(*release, update); !installed) return std::unexpected(installed.error());
    return Outcome::Installed;
  }
  if (!inputs.keep_folder)
    return std::unexpected(
        UpdateError(UpdateErrorKind::TempFile, "no cache folder to keep the release in until the next start"));
  auto kept = keep_release(std::move(*release), update, *inputs.keep_folder);
  if (!kept) return std::unexpected(kept.error());
  tell(inputs, notice::Ready{std::move(*kept)});
  return Outcome::Offered;
}

}  // namespace

void report_update_failure(const std::string& message) { write_stderr_line("update check failed: " + message); }

void report_update_decision(const std::string& text) { write_stderr_line("update check: " + text); }

// An exception leaving a noexcept function would terminate the application, hence the catch-all
// after the typed handler.
void run_update_task(UpdateTaskInputs inputs) noexcept {
  Outcome outcome = Outcome::NothingNewer;
  try {
    auto result = update_once(inputs);
    if (!result) return report_update_failure(result.error().message());
    outcome = *result;
  } catch (const std::exception& e) {
    return report_update_failure(e.what());
  } catch (...) {
    return report_update_failure("unexpected failure");
  }
  // By now update_once has returned and its locals are destroyed, which matters because restart
  // does not come back.
  if (outcome == Outcome::Installed) inputs.restart();
}

}  // namespace mv::updater
