/*
 * Gathers the inputs of one update check into an UpdateChecker, overlaying the caller's options on
 * the configured settings. It stops before filling anything in when there is no endpoint to ask or
 * the running program's path is unknown. The memory member keeps its empty defaults here, so a
 * caller with kept state assigns it afterwards.
 */
#include "updater/update_checker.hpp"

#include "updater/executable_path.hpp"

namespace mv::updater {

std::expected<UpdateChecker, UpdateError> build_update_checker(std::string app_name, SemVer current_version,
                                                               UpdaterSettings settings, HeaderList headers,
                                                               CheckerOptions options) {
  // A list given in the options wins even when it is empty, which then ends in NoEndpoints and not
  // in the configured list.
  std::vector<std::string> endpoints = options.endpoints ? std::move(*options.endpoints) : settings.endpoints;
  if (endpoints.empty()) return std::unexpected(UpdateError(UpdateErrorKind::NoEndpoints));
  // Resolved now at the latest, before an installation can replace the file.
  const auto& exe = current_executable_path();
  if (!exe) return std::unexpected(UpdateError(UpdateErrorKind::IoFailure, exe.error()));

  UpdateChecker checker;
  checker.app_name = std::move(app_name);
  checker.current_version = std::move(current_version);
  checker.pubkey = std::move(settings.pubkey);
  checker.headers = std::move(headers);
  checker.target = std::move(options.target);
  checker.version_rule = std::move(options.version_rule);
  checker.transport = std::move(settings.transport);
  // These overrides must follow the move of the whole transport above, which would overwrite them.
  if (options.timeout) checker.transport.timeout = options.timeout;
  if (options.proxy) checker.transport.proxy = std::move(options.proxy);
  if (options.no_proxy) checker.transport.no_proxy = true;
  checker.endpoints = std::move(endpoints);
  checker.args = std::move(options.args);
  checker.arch = kArchitecture;
  checker.program_path = options.appimage ? std::move(*options.appimage) : *exe;
  return checker;
}

}  // namespace mv::updater
