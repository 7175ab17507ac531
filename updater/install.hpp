#pragma once
// Installing verified release bytes in place of the running program.

#include <expected>
#include <filesystem>
#include <span>

#include "updater/bundle_kind.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Installs the way this executable was delivered (its bundle kind): a
// Debian or RPM package through the package manager, anything else by
// replacing the AppImage at `program_path`. Runs on the caller's thread.
std::expected<void, UpdateError> install(std::span<const unsigned char> bytes,
                                         const std::filesystem::path& program_path);

// The same for a given kind.
std::expected<void, UpdateError> install_as(BundleKind kind, std::span<const unsigned char> bytes,
                                            const std::filesystem::path& program_path);

// Whether the bytes start like a Debian package (an ar archive whose first
// member is "debian-binary") or an RPM package (longer than its 96-byte lead,
// which starts ED AB EE DB).
bool looks_like_deb(std::span<const unsigned char> bytes);
bool looks_like_rpm(std::span<const unsigned char> bytes);

}  // namespace mv::updater
