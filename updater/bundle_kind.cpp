#include "updater/bundle_kind.hpp"

#include <string>

namespace mv::updater {

// The marker lives in the executable's data, once. Packaging rewrites its
// last three bytes in place; the volatile qualifier keeps the compiler from
// folding its content or its length into the code that reads it.
extern "C" {
extern const volatile char mv_bundle_type_marker[];
[[gnu::used]] const volatile char mv_bundle_type_marker[] = "__KESTREL_BUNDLE_TYPE_VAR_RPM";
}

namespace {

constexpr std::size_t kPrefixLength = 26;  // "__KESTREL_BUNDLE_TYPE_VAR_"
constexpr std::size_t kCodeLength = 3;

// Copies the marker byte by byte up to its terminator, never past the array
// (a patch may have overwritten the terminator).
[[gnu::noinline]] std::string read_marker() {
  std::string text;
  for (std::size_t i = 0; i < sizeof(mv_bundle_type_marker); ++i) {
    char c = mv_bundle_type_marker[i];
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace

BundleKind bundle_kind_from_marker(std::string_view marker) {
  if (marker.size() != kPrefixLength + kCodeLength) return BundleKind::None;
  std::string_view code = marker.substr(kPrefixLength);
  if (code == "DEB") return BundleKind::Deb;
  if (code == "RPM") return BundleKind::Rpm;
  if (code == "APP") return BundleKind::AppImage;
  if (code == "MSI") return BundleKind::Msi;
  if (code == "NSS") return BundleKind::Nsis;
  return BundleKind::None;
}

BundleKind bundle_kind() { return bundle_kind_from_marker(read_marker()); }

std::optional<std::string_view> bundle_kind_name(BundleKind kind) {
  switch (kind) {
    case BundleKind::Deb:
      return "deb";
    case BundleKind::Rpm:
      return "rpm";
    case BundleKind::AppImage:
      return "appimage";
    case BundleKind::Msi:
      return "msi";
    case BundleKind::Nsis:
      return "nsis";
    case BundleKind::None:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mv::updater
