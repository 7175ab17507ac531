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
  return bytes.size() > kRpmLeadSize && starts_with(bytes, kRpmMagic);
}

std::expected<void, UpdateError> install_as(BundleKind kind, std::span<const unsigned char> bytes,
                                            const std::filesystem::path& program_path) {
  switch (kind) {
    case BundleKind::Deb:
      if (!looks_like_deb(bytes)) return std::unexpected(UpdateError(UpdateErrorKind::UnrecognisedPackage));
      return install_system_package(bytes, program_path, {"dpkg", "-i", "deb"});
    case BundleKind::Rpm:
      if (!looks_like_rpm(bytes)) return std::unexpected(UpdateError(UpdateErrorKind::UnrecognisedPackage));
      return install_system_package(bytes, program_path, {"rpm", "-U", "rpm"});
    default:
      return replace_appimage(bytes, program_path);
  }
}

std::expected<void, UpdateError> install(std::span<const unsigned char> bytes,
                                         const std::filesystem::path& program_path) {
  return install_as(bundle_kind(), bytes, program_path);
}

}  // namespace mv::updater
