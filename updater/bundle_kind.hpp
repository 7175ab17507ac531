#pragma once
// The package kind this executable was delivered as. The packaging step
// records it by overwriting the three-letter code of a marker text in the
// executable file, so the kind is read from the program's data at run time.

#include <optional>
#include <string_view>

namespace mv::updater {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis, None };

// The kind recorded in this executable's marker.
BundleKind bundle_kind();

// Maps a marker text ("__KESTREL_BUNDLE_TYPE_VAR_" + code) to its kind. The
// prefix is never rewritten by packaging, so only the length and the code
// decide; any other length or code is None.
BundleKind bundle_kind_from_marker(std::string_view marker);

// "deb", "rpm", "appimage", "msi", "nsis"; nothing for None.
std::optional<std::string_view> bundle_kind_name(BundleKind kind);

}  // namespace mv::updater
