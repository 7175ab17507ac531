#include "updater/update_checker.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace mv::updater {

std::expected<std::string, UpdateError> current_executable_path() {
  // Resolved before anything can replace the file, and reused for the
  // relaunch; a failure is remembered as well.
  static std::once_flag once;
  static std::expected<std::string, UpdateError> cached = std::unexpected(UpdateError(UpdateErrorKind::IoFailure));
  std::call_once(once, [] {
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
      cached = std::unexpected(UpdateError(UpdateErrorKind::IoFailure, ec.message()));
    else
      cached = path.string();
  });
  return cached;
}

std::expected<UpdateChecker, UpdateError> build_update_checker(std::string app_name, SemVer current_version,
                                                               UpdaterSettings settings, HeaderList headers,
                                                               CheckerOptions options) {
  std::vector<std::string> endpoints = options.endpoints ? std::move(*options.endpoints) : settings.endpoints;
  if (endpoints.empty()) return std::unexpected(UpdateError(UpdateErrorKind::NoEndpoints));
  auto exe = current_executable_path();
  if (!exe) return std::unexpected(exe.error());

  UpdateChecker checker;
  checker.app_name = std::move(app_name);
  checker.current_version = std::move(current_version);
  checker.settings = std::move(settings);
  checker.headers = std::move(headers);
  checker.target = std::move(options.target);
  checker.version_rule = std::move(options.version_rule);
  checker.timeout = options.timeout;
  checker.proxy = std::move(options.proxy);
  checker.no_proxy = options.no_proxy;
  checker.endpoints = std::move(endpoints);
  checker.args = std::move(options.args);
  checker.arch = kArchitecture;
  checker.program_path = options.appimage ? std::move(*options.appimage) : *exe;
  return checker;
}

}  // namespace mv::updater
