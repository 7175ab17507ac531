/*
 * Stores a downloaded release with its version and signature in a private cache folder, finds it
 * again and installs it. keep_release() fills a staging folder and renames it into place, and
 * find_kept_release() reads the record back. install_kept_release() takes nothing from the folder
 * on faith: it repeats the version and signature checks before install() runs. A folder that fails
 * these checks is deleted, while an installation failure that may pass leaves it for another try.
 */
#include "updater/kept_release.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/data_file.hpp"
#include "core/json_reader.hpp"
#include "core/utf8_prefix.hpp"
#include "updater/download.hpp"
#include "updater/executable_path.hpp"
#include "updater/install.hpp"
#include "updater/private_file.hpp"
#include "updater/release_guard.hpp"
#include "updater/release_signature.hpp"
#include "updater/temp_dir.hpp"
#include "updater/unique_fd.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "update";
constexpr const char* kReleaseName = "release";
constexpr const char* kInfoName = "release.json";
constexpr const char* kVersionKey = "version";
constexpr const char* kSignatureKey = "signature";
constexpr const char* kNotesKey = "notes";
constexpr const char* kRequiredKey = "required";
// The notes the bar can show; longer ones are cut when kept, so that the
// record stays far below its limit.
constexpr std::size_t kNotesLimit = 16 * 1024;
// The folder being filled, beside the kept one until it takes its place.
constexpr const char* kStagingPrefix = "update-new-";
// Far above what the two values take (a version and a signature of about 400 bytes).
constexpr std::size_t kInfoLimit = 64 * 1024;

std::string os_error(int code) { return std::strerror(code); }

UpdateError io_failure(std::string text) { return UpdateError(UpdateErrorKind::IoFailure, std::move(text)); }

// Errors are dropped, so callers cannot tell whether the folder is really gone; a folder that does
// not exist is no error either.
void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Only a folder of the user's own that no one else may enter holds a kept
// release.
std::expected<void, std::string> check_private(const fs::path& folder) {
  // lstat() does not follow a link, so a symbolic link in the folder's place fails the directory
  // test below, even when it points to a private folder.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("not a folder"));
  if (st.st_uid != ::geteuid()) return std::unexpected(std::string("not the user's own folder"));
  // Any permission bit for group or others refuses the folder: 0700 passes, 0750 leaves 0050 and
  // does not.
  if (st.st_mode & 077) return std::unexpected(std::string("others may enter the folder"));
  return {};
}

std::expected<KeptRelease, std::string> parse_info(const fs::path& folder, std::string_view text) {
  auto info = parse_json<nlohmann::json>(text);
  if (!info) return std::unexpected(info.error());
  auto text_of = [&](const char* key) -> const std::string* {
    // On JSON that is no object, find() gives end(), so such a record is reported as lacking its
    // version or signature. The pointer returned points into `info`; the strings are copied into
    // the KeptRelease before that goes away.
    auto it = info->find(key);
    return it != info->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* version = text_of(kVersionKey);
  const std::string* signature = text_of(kSignatureKey);
  if (!version || !signature) return std::unexpected(std::string(kInfoName) + " lacks the version or the signature");
  std::optional<std::string> notes;
  if (const std::string* text = text_of(kNotesKey)) notes = *text;
  auto required = info->find(kRequiredKey);
  // Optional, like the notes: a missing value or one of another type counts as not required and
  // does not refuse the record.
  const bool is_required = required != info->end() && required->is_boolean() && required->get<bool>();
  KeptRelease kept{folder, *version, *signature, std::move(notes), is_required};
  return kept;
}

// Installation failures that say the release itself can never install.
bool release_is_unusable(UpdateErrorKind kind) {
  return kind == UpdateErrorKind::ReleaseRefused || kind == UpdateErrorKind::UnrecognisedPackage ||
         kind == UpdateErrorKind::NoAppImageInArchive;
}

}  // namespace

std::string KeptReleaseFailure::message() const {
  if (!deleted) return error.message();
  return "the release kept in " + folder.string() + " was deleted: " + error.message();
}

std::optional<fs::path> kept_release_folder(std::string_view identifier) {
  auto cache = user_cache_dir();
  // An empty identifier would drop its level from the path and put the folder directly under the
  // cache directory.
  if (!cache || identifier.empty()) return std::nullopt;
  return *cache / identifier / kFolderName;
}

std::expected<KeptRelease, UpdateError> keep_release(ReleaseFile release, const PendingUpdate& update,
                                                     const fs::path& folder) {
  auto keep_failed = [&folder](const std::string& why) {
    return std::unexpected(
        UpdateError(UpdateErrorKind::TempFile, "could not keep the release in " + folder.string() + ": " + why));
  };
  // The staging folder is made beside the final one, because rename() cannot move a folder to
  // another file system.
  const fs::path parent = folder.parent_path();
  if (auto made = make_private_dirs(parent); !made) return keep_failed(made.error());
  auto staging = PrivateTempDir::create(parent, kStagingPrefix);
  if (!staging) return keep_failed(staging.error());
  // check_private() refuses a folder with any bit for group or others, so the mode is set here
  // whatever the folder was created with.
  if (::chmod(staging->path().c_str(), 0700) != 0) return keep_failed(os_error(errno));
  if (auto placed = release.place_at(staging->path() / kReleaseName); !placed) return keep_failed(placed.error());
  nlohmann::json info{{kVersionKey, update.version}, {kSignatureKey, update.signature}};
  std::optional<std::string> notes;
  // The limit is 16 * 1024 = 16384 bytes. The cut must not split a character, because dump()
  // throws on text that is not valid UTF-8.
  if (update.notes) notes = std::string(utf8_prefix(*update.notes, kNotesLimit));
  if (notes) info[kNotesKey] = *notes;
  // Written only when true; parse_info() reads a missing key as false.
  if (update.required) info[kRequiredKey] = true;
  if (auto written = write_new_file(staging->path() / kInfoName, info.dump()); !written)
    return keep_failed(written.error());
  // rename() does not replace a folder that has files in it, so an older kept release has to go
  // first.
  remove_folder(folder);
  if (::rename(staging->path().c_str(), folder.c_str()) != 0) return keep_failed(os_error(errno));
  // Reached only once the rename has succeeded; every failure above returns before it.
  staging->keep();
  // Carries the shortened notes, so the caller sees the same text that a later find_kept_release()
  // reads from the record.
  return KeptRelease{folder, update.version, update.signature, std::move(notes), update.required};
}

std::expected<std::optional<KeptRelease>, KeptReleaseFailure> find_kept_release(const fs::path& folder) {
  // Deletes the folder before reporting, so a damaged record is not met again at the next start.
  auto refuse = [&folder](std::string why) {
    remove_folder(folder);
    return std::unexpected(KeptReleaseFailure{io_failure(std::move(why)), folder, true});
  };
  auto text = read_data_file((folder / kInfoName).string(), kInfoLimit);
  if (!text) return refuse(text.error());
  // No record means no kept release, which is not a failure. This comes before check_private(),
  // whose lstat() would turn a folder that does not exist into an error.
  if (!*text) return std::nullopt;
  if (auto ok = check_private(folder); !ok) return refuse(ok.error());
  auto kept = parse_info(folder, **text);
  if (!kept) return refuse(kept.error());
  return std::move(*kept);
}

void delete_kept_release(const KeptRelease& kept) { remove_folder(kept.folder); }

std::expected<void, KeptReleaseFailure> install_kept_release(const KeptRelease& kept, const RunningProgram& running) {
  // For failures that condemn the release itself: the folder goes, and the `true` makes message()
  // say so.
  auto deleted = [&kept](UpdateError error) {
    remove_folder(kept.folder);
    return std::unexpected(KeptReleaseFailure{std::move(error), kept.folder, true});
  };
  PendingUpdate update;
  update.current_version = running.version.to_string();
  update.version = kept.version;
  update.signature = kept.signature;
  // A program running from an AppImage is replaced at the AppImage's own path; otherwise the path
  // of the current executable is used.
  if (running.appimage) {
    update.program_path = *running.appimage;
  } else if (const auto& exe = current_executable_path()) {
    update.program_path = *exe;
  } else {
    // Not knowing the program's own path says nothing about the release, so the folder stays.
    return std::unexpected(KeptReleaseFailure{io_failure(exe.error()), kept.folder});
  }

  auto expected = expected_release(update);
  if (!expected) return deleted(expected.error());
  // Equal versions are refused too: with 1.4.0 kept and 1.4.0 running the comparison gives 0, as
  // when the program was updated some other way in the meantime.
  if (compare_semver(expected->version, expected->current) <= 0)
    return deleted(UpdateError(UpdateErrorKind::ReleaseRefused, "the kept version " + expected->version.to_string() +
                                                                    " is not newer than the running version " +
                                                                    expected->current.to_string()));
  auto file = ReleaseFile::open_stored(kept.folder / kReleaseName);
  if (!file) return deleted(io_failure((kept.folder / kReleaseName).string() + ": " + file.error()));
  // The key comes from the running program and not from the record, so the contents of the folder
  // have no say in which key is used.
  auto parsed = parse_release_signature(kept.signature, running.pubkey);
  if (!parsed) return deleted(parsed.error());
  // Has to be in place before verify_release(), which is given the signature through `update`.
  update.release_signature = std::move(*parsed);
  if (auto verified = verify_release(*file, update); !verified) return deleted(verified.error());
  // Installs from the same open ReleaseFile that was just verified, instead of opening the path a
  // second time.
  if (auto installed = install(*file, update); !installed) {
    if (release_is_unusable(installed.error().kind())) return deleted(installed.error());
    return std::unexpected(KeptReleaseFailure{installed.error(), kept.folder});
  }
  // Once installed, the release has served its purpose; left here, it would be found again and
  // refused as not newer.
  remove_folder(kept.folder);
  return {};
}

}  // namespace mv::updater
