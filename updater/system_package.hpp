#pragma once
// Installing a Debian or RPM package through the system's package manager
// with administrator rights.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "updater/release_file.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

struct PackageTool {
  std::string tool;       // "dpkg" or "rpm"
  std::string option;     // "-i" or "-U"
  std::string extension;  // "deb" or "rpm"
};

// Looks at the written package file before anything runs with
// administrator rights; an error stops the installation.
using PackageCheck = std::function<std::expected<void, UpdateError>(const std::filesystem::path& file)>;

// Puts the release into a private temporary directory as "package.<ext>"
// (the first candidate where that works: a hard link on the release's own
// file system, else a copy), checks it with `check` when given, and runs the
// tool on it: through pkexec, else with a password from a zenity or kdialog
// dialog given to "sudo -S", else through plain sudo. The directory is
// removed afterwards, whatever happened. When no candidate works the error
// names each directory and its cause.
std::expected<void, UpdateError> install_system_package(const ReleaseFile& release,
                                                        const std::filesystem::path& program_path,
                                                        const PackageTool& tool, const PackageCheck& check = {});

}  // namespace mv::updater
