#include "updater/update_task.hpp"

#include <cstdio>
#include <exception>
#include <expected>

#include "updater/download.hpp"
#include "updater/install.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"

namespace mv::updater {
namespace {

enum class Outcome { NothingNewer, Installed, Offered };

void tell(const UpdateTaskInputs& inputs, UpdateNotice notice) {
  if (inputs.notify) inputs.notify(std::move(notice));
}

// Tells the window that the download has ended, however it ends.
struct DownloadEnd {
  const UpdateTaskInputs& inputs;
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
  DownloadEnd end{inputs};
  DownloadShare share;
  auto release = download(update,
                          [&](std::size_t chunk, std::optional<std::uint64_t> total) {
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
  auto pending = check(*checker);
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return Outcome::NothingNewer;
  const PendingUpdate& update = **pending;
  if (inputs.kept && inputs.kept->version == update.version) {
    tell(inputs, notice::Ready{*inputs.kept});
    return Outcome::Offered;
  }
  auto release = fetch(inputs, update);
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

// One write of the whole line, so that it cannot interleave with output of
// other threads.
void report_update_failure(const std::string& message) {
  std::string line = "update check failed: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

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
  if (outcome == Outcome::Installed) inputs.restart();
}

}  // namespace mv::updater
