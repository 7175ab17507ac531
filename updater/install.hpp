#pragma once
// Installing a verified release file in place of the running program.

#include <expected>
#include <filesystem>
#include <span>

#include "updater/bundle_kind.hpp"
#include "updater/pending_update.hpp"
#include "updater/release_file.hpp"
#include "updater/release_guard.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Installs the release `update` offered the way this executable was
// delivered (its bundle kind): a Debian or RPM package through the package
// manager, once its own name and version are those expected; anything else
// by replacing the AppImage at the update's program path. `release` is the
// file download() verified. Runs on the caller's thread.
std::expected<void, UpdateError> install(const ReleaseFile& release, const PendingUpdate& update);

// The same for a given kind, program path and expected release.
std::expected<void, UpdateError> install_as(BundleKind kind, const ReleaseFile& release,
                                            const std::filesystem::path& program_path, const ExpectedRelease& expected);

// Whether the bytes start like a Debian package (an ar archive whose first
// member is "debian-binary") or an RPM package (longer than its 96-byte lead,
// which starts ED AB EE DB).
bool looks_like_deb(std::span<const unsigned char> bytes);
bool looks_like_rpm(std::span<const unsigned char> bytes);

}  // namespace mv::updater
