#pragma once
// Asking the update endpoints whether a newer release exists.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "updater/manifest.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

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
