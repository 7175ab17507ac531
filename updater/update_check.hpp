#pragma once
// Asking the update endpoints whether a newer release exists.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "updater/check_schedule.hpp"
#include "updater/kept_manifest.hpp"
#include "updater/manifest.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// One check as the update host saw it: the result, how the host answered
// (for the pacing of later checks), the manifest worth keeping for the next
// check's revalidation, and the line telling what was decided about the
// release.
struct HostCheck {
  std::expected<std::optional<PendingUpdate>, UpdateError> result{std::nullopt};
  HostAnswer answer;
  std::optional<KeptManifest> keep;
  std::optional<std::string> decision_line;
  std::optional<std::string> manifest_version;  // of the manifest the host answered with
};

// Asks the endpoints in order, each with the validators of the manifest the
// checker's memory keeps for it; a 304 answer reuses that manifest. The
// offer follows the manifest's halt, minimum version and rollout, at the
// time of the answer's Date header (the player's clock without one).
HostCheck check_host(const UpdateChecker& checker);

// No update (nothing), a release to download, or the reason the check failed.
// An offered release's signature and the configured key are parsed here, so
// a malformed one fails the check. Blocks the calling worker thread for the
// network requests.
std::expected<std::optional<PendingUpdate>, UpdateError> check(const UpdateChecker& checker);

// The default offer rule: the release is strictly greater than the running version.
bool is_newer_release(const SemVer& current, const SemVer& release);

// Platform keys tried for this checker, in order.
std::vector<std::string> platform_keys(const UpdateChecker& checker);

// The release for this platform, or PlatformMissing / NoPlatformMatched.
std::expected<PlatformRelease, UpdateError> choose_platform(const UpdateChecker& checker,
                                                            const ReleaseManifest& manifest);

}  // namespace mv::updater
