/*
 * Writes the package to a private directory, lets the caller's check see it, then tries one way of
 * gaining administrator rights after another until a run exits with success. A failed pkexec or
 * dialog attempt only leads on to the next. The written package stays a local of
 * install_system_package, so its directory outlives every attempt and goes on each return path.
 */
#include "updater/system_package.hpp"

#include <optional>
#include <vector>

#include "core/translation.hpp"
#include "updater/child_process.hpp"
#include "updater/secret_bytes.hpp"
#include "updater/temp_dir.hpp"
#include "updater/temp_place.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordTitle = tr_noop("Authentication Required");
constexpr const char* kPasswordText = tr_noop("Enter your password to install the update:");

UpdateError io_failure(const std::string& text) { return UpdateError(UpdateErrorKind::IoFailure, text); }

struct WrittenPackage {
  PrivateTempDir dir;
  fs::path file;
};

// A refused candidate passes the search on to the next one. For the extension "deb" the result is
// "package.deb" in a directory named "kestrel_deb_update" plus six drawn characters. If place_at
// fails, the destructor of `dir` removes the directory just made there.
std::expected<WrittenPackage, UpdateError> write_package(const ReleaseFile& release, const fs::path& program_path,
                                                         const PackageTool& tool) {
  std::string prefix = "kestrel_" + tool.extension + "_update";
  return first_usable_place<WrittenPackage>(
      temp_dir_candidates(program_path), [&](const fs::path& candidate) -> std::expected<WrittenPackage, PlaceRefused> {
        auto dir = PrivateTempDir::create(candidate, prefix);
        if (!dir) return std::unexpected(PlaceRefused{dir.error()});
        fs::path file = dir->path() / ("package." + tool.extension);
        if (auto placed = release.place_at(file); !placed) return std::unexpected(PlaceRefused{placed.error()});
        // `file` was built before this move, which empties the source's path, so the source's
        // destructor deletes nothing.
        return WrittenPackage{std::move(*dir), std::move(file)};
      });
}

// A child that could not be run and one that ran but failed both count as false.
bool succeeded(const std::expected<ChildExit, std::string>& run) { return run && run->success(); }

// The password from one dialog, or nothing when the dialog is missing, was
// cancelled or failed.
std::optional<SecretBytes> ask_password(const std::vector<std::string>& dialog) {
  SecretBytes output;
  if (!succeeded(run_piped(dialog, SecretBytes{}, &output))) return std::nullopt;
  return password_from_dialog_output(output);
}

// A cancelled zenity looks the same as a missing one, so kdialog is asked after either. An empty
// password still counts as an answer.
std::optional<SecretBytes> ask_password() {
  if (auto password = ask_password({"zenity", "--password", std::string("--title=") + tr(kPasswordTitle),
                                    std::string("--text=") + tr(kPasswordText)}))
    return password;
  return ask_password({"kdialog", "--password", tr(kPasswordText)});
}

}  // namespace

std::expected<void, UpdateError> install_system_package(const ReleaseFile& release, const fs::path& program_path,
                                                        const PackageTool& tool, const PackageCheck& check) {
  auto package = write_package(release, program_path, tool);
  if (!package) return std::unexpected(package.error());
  const std::string file = package->file.string();
  // An empty std::function tests false, so the default argument skips the check.
  if (check) {
    if (auto checked = check(package->file); !checked) return checked;
  }

  if (succeeded(run_inheriting({"pkexec", tool.tool, tool.option, file}))) return {};

  if (auto password = ask_password()) {
    // sudo -S reads the password from its standard input up to a newline.
    password->append(std::string_view("\n"));
    // sudo's prompt and the package manager's output go nowhere; both are
    // read to the end so that neither can block on a full pipe.
    auto sudo = run_piped({"sudo", "-S", tool.tool, tool.option, file}, *password, nullptr);
    password->clear();
    // An error from run_piped itself ends the installation; a sudo that ran and failed, for
    // example on a wrong password, falls through to plain sudo.
    if (!sudo) return std::unexpected(io_failure(sudo.error()));
    if (sudo->success()) return {};
  }

  auto sudo = run_inheriting({"sudo", tool.tool, tool.option, file});
  if (!sudo) return std::unexpected(io_failure(sudo.error()));
  if (!sudo->success()) return std::unexpected(UpdateError(UpdateErrorKind::PackageManagerFailed));
  return {};
}

}  // namespace mv::updater
