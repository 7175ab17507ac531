#include "updater/update_task.hpp"

#include <cstdio>
#include <exception>
#include <expected>

#include "updater/download_and_install.hpp"
#include "updater/update_check.hpp"
#include "updater/update_checker.hpp"

namespace mv::updater {
namespace {

// One write of the whole line, so that it cannot interleave with output of
// other threads.
void report_failure(const std::string& message) {
  std::string line = "update check failed: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// True when a release was installed, false when there was nothing newer.
std::expected<bool, UpdateError> update_once(const UpdateTaskInputs& inputs) {
  CheckerOptions options;
  options.args = inputs.args;
  options.appimage = inputs.appimage;
  auto checker = build_update_checker(inputs.app_name, inputs.current_version, inputs.settings, {}, std::move(options));
  if (!checker) return std::unexpected(checker.error());
  auto pending = check(*checker);
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return false;
  // The task shows no progress.
  auto installed = download_and_install(
      **pending, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!installed) return std::unexpected(installed.error());
  return true;
}

}  // namespace

void run_update_task(UpdateTaskInputs inputs) noexcept {
  bool installed = false;
  try {
    auto result = update_once(inputs);
    if (!result) return report_failure(result.error().message());
    installed = *result;
  } catch (const std::exception& e) {
    return report_failure(e.what());
  } catch (...) {
    return report_failure("unexpected failure");
  }
  if (installed) inputs.restart();
}

}  // namespace mv::updater
