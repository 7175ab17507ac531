/*
 * Chooses how a downloaded release replaces the running program, and refuses a package whose
 * leading bytes do not fit the kind asked for. install() derives the expected release from the
 * update and passes it with the bundle kind to install_as(), which hands over to dpkg, rpm or the
 * AppImage replacement. For packages, the check of name and version travels along as a callback.
 */
#include "updater/install.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "updater/appimage.hpp"
#include "updater/system_package.hpp"

namespace mv::updater {
namespace {

constexpr std::string_view kDebSignature = "!<arch>\ndebian-binary";
constexpr std::array<unsigned char, 4> kRpmMagic{0xED, 0xAB, 0xEE, 0xDB};
constexpr std::size_t kRpmLeadSize = 96;

bool starts_with(std::span<const unsigned char> bytes, std::span<const unsigned char> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

bool looks_like_deb(std::span<const unsigned char> bytes) {
  auto signature = std::span(reinterpret_cast<const unsigned char*>(kDebSignature.data()), kDebSignature.size());
  return starts_with(bytes, signature);
}

bool looks_like_rpm(std::span<const unsigned char> bytes) {
  // Strictly more than the lead: a file of exactly 96 bytes has nothing after it and is refused.
  return bytes.size() > kRpmLeadSize && starts_with(bytes, kRpmMagic);
}

std::expected<void, UpdateError> install_as(BundleKind kind, const ReleaseFile& release,
                                            const std::filesystem::path& program_path,
                                            const ExpectedRelease& expected) {
  // The package's own header decides what it installs, whatever the
  // manifest claimed; rpm would refuse an older package, dpkg would not.
  auto checked_with = [&expected](const PackageQuery& query) {
    // Both captures are references, so the returned check may be called only while `expected` and
    // the query object are alive.
    return [&expected, &query](const std::filesystem::path& file) { return check_package_file(file, query, expected); };
  };
  if (kind != BundleKind::Deb && kind != BundleKind::Rpm) return replace_appimage(release, program_path);
  // The leading bytes tell the package formats apart; the rest stays on disk.
  auto head = release.head(kRpmLeadSize + 1);
  if (!head) return std::unexpected(head.error());
  // The 97 bytes asked for serve both tests: the Debian signature takes 8 + 13 = 21, the RPM test
  // needs one more than 96.
  if (kind == BundleKind::Deb) {
    if (!looks_like_deb(*head)) return std::unexpected(UpdateError(UpdateErrorKind::UnrecognisedPackage));
    return install_system_package(release, program_path, {"dpkg", "-i", "deb"}, checked_with(kDebQuery));
  }
  if (!looks_like_rpm(*head)) return std::unexpected(UpdateError(UpdateErrorKind::UnrecognisedPackage));
  return install_system_package(release, program_path, {"rpm", "-U", "rpm"}, checked_with(kRpmQuery));
}

std::expected<void, UpdateError> install(const ReleaseFile& release, const PendingUpdate& update) {
  // An update whose versions cannot be worked out stops here, before any installer runs.
  auto expected = expected_release(update);
  if (!expected) return std::unexpected(expected.error());
  return install_as(bundle_kind(), release, update.program_path, *expected);
}

}  // namespace mv::updater
