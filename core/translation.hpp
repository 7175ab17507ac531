#pragma once
// The client's own texts in the player's language, through gettext. The
// language follows the locale the toolkit sets at start (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG); a text without a translation stays English. Lines on
// standard error are never translated: other programs and the tests read
// them.

#include <string>
#include <string_view>

namespace mv {

inline constexpr const char* kTextDomain = "mournvale";

// Points the text domain at the catalogues in `folder` (<folder>/<language>/
// LC_MESSAGES/mournvale.mo). Nothing is read until the first text is
// translated.
void bind_translations(const std::string& folder);

// The catalogue folder of this executable: "locale" beside it in the build
// tree, the installed locale folder relative to it otherwise.
std::string translations_folder();

// `english` in the player's language. An empty text stays empty (gettext
// would answer with the catalogue's header).
const char* tr(const char* english);

// Marks a text for the catalogue where it is defined; `tr` translates it
// where it is used.
constexpr const char* tr_noop(const char* english) { return english; }

// The translated printf format `english_format` filled with strings; the
// catalogues may reorder them ("%2$s ... %1$s"). Builds check every
// translation's format against the English one (msgfmt --check).
std::string tr_format(const char* english_format, std::string_view first);
std::string tr_format(const char* english_format, std::string_view first, std::string_view second);

}  // namespace mv
