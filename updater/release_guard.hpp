#pragma once
// Keeps an update from moving the program backwards or sideways. A release
// may name its own version in two places the update host cannot change
// unnoticed: the signed trusted comment ("version:X.Y.Z" among its
// tab-separated "key:value" fields) and, for a package, the package's own
// header. Where it does, that version must be the one the manifest offered
// and newer than the running program's; a package must also be this
// program's own package.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/semver.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

struct ExpectedRelease {
  std::string package_name;  // this program's package
  SemVer version;            // what the manifest offered
  SemVer current;            // the running program's version
};

// The package name the program is shipped under.
std::string_view own_package_name();

// What the installation of `update` must find.
std::expected<ExpectedRelease, UpdateError> expected_release(const PendingUpdate& update);

// The values of the trusted comment's fields named `key`, in order.
std::vector<std::string_view> trusted_comment_values(std::string_view comment, std::string_view key);

// Checks the "version:" fields of a verified trusted comment. A comment
// without one passes: releases signed before the field existed still install.
std::expected<void, UpdateError> check_signed_version(std::string_view trusted_comment,
                                                      const ExpectedRelease& expected);
// The same against the release `update` offers.
std::expected<void, UpdateError> check_signed_version(std::string_view trusted_comment, const PendingUpdate& update);

// How to ask the system's package tool for a package file's own name and
// version: the arguments before the file, and the two lines it prints.
struct PackageQuery {
  std::vector<std::string> argv;
};
extern const PackageQuery kRpmQuery;  // rpm -qp --queryformat …
extern const PackageQuery kDebQuery;  // dpkg-deb --show --showformat=…

// The upstream part of a package version: without a Debian or RPM epoch
// ("2:") and Debian revision ("-1"); a tilde, which both tools use for
// pre-releases, reads as SemVer's "-".
std::string upstream_version(std::string_view package_version);

// Checks a package's own name and version against what was offered.
std::expected<void, UpdateError> check_package_identity(std::string_view name, std::string_view version,
                                                        const ExpectedRelease& expected);

// Reads the package file with `query` and checks it as above.
std::expected<void, UpdateError> check_package_file(const std::filesystem::path& file, const PackageQuery& query,
                                                    const ExpectedRelease& expected);

}  // namespace mv::updater
