#pragma once
// Where a page's download goes: the player's download folder, under a name
// that is the page's suggestion made safe and numbered past the files that
// are already there.

#include <optional>
#include <string>
#include <string_view>

namespace mv::webview {

// The name a suggested file name is saved under: its last path component,
// without control characters, leading dots or spaces and trailing dots or
// spaces, at most 200 bytes (never splitting a character); "download" when
// nothing is left.
std::string safe_file_name(std::string_view suggested);

// `name` for n = 0, then "save (1).json", "save (2).json", ... (the number
// goes before the last extension; a name without one gets it at the end).
std::string numbered_name(std::string_view name, unsigned n);

// The desktop's download folder when it names one other than the home
// folder itself; otherwise "Downloads" in the home folder.
std::string download_folder(std::optional<std::string_view> desktop_download_dir, std::string_view home);

}  // namespace mv::webview
