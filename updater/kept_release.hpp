#pragma once
// A verified release that waits for the player: kept in a private folder
// (0700) of the player's cache until the player restarts the client or
// starts it again, and verified again just before it is installed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/semver.hpp"
#include "updater/pending_update.hpp"
#include "updater/release_file.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

struct KeptRelease {
  std::filesystem::path folder;
  std::string version;               // as the manifest offered it
  std::string signature;             // the manifest's signature text
  std::optional<std::string> notes;  // the manifest's release notes, shown in the bar
  bool required = false;             // below the manifest's minimum version: the bar cannot be closed
};

// What installing a kept release needs of the running program.
struct RunningProgram {
  SemVer version;
  std::string pubkey;                   // the configured release key
  std::optional<std::string> appimage;  // APPIMAGE as captured at start-up
};

// Why a kept release was not installed. It is deleted when it no longer
// verifies, cannot be read, or is not newer than the running program; it
// stays for another try when the installation itself failed (a refused
// password, a full disk).
struct KeptReleaseFailure {
  UpdateError error;
  std::filesystem::path folder;
  bool deleted = false;

  // The text after "update check failed: ".
  std::string message() const;
};

// The folder of the release kept for the application `identifier`:
// "update" in its folder of the user's cache directory.
std::optional<std::filesystem::path> kept_release_folder(std::string_view identifier);

// Moves `release`, verified for `update`, into `folder`, in place of any
// release kept there before. The folder appears whole or not at all.
std::expected<KeptRelease, UpdateError> keep_release(ReleaseFile release, const PendingUpdate& update,
                                                     const std::filesystem::path& folder);

// The release kept in `folder`: nothing when none is (one failed open, the
// usual case), or the failure when what stands there is not a kept release
// of this user's, which is then deleted.
std::expected<std::optional<KeptRelease>, KeptReleaseFailure> find_kept_release(const std::filesystem::path& folder);

// Deletes the kept release.
void delete_kept_release(const KeptRelease& kept);

// Verifies the kept release again (signature, and a version newer than the
// running one) and installs it, asking for the administrator's password
// where the package kind needs it. Deletes it once installed.
std::expected<void, KeptReleaseFailure> install_kept_release(const KeptRelease& kept, const RunningProgram& running);

}  // namespace mv::updater
