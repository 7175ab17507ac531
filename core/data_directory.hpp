#pragma once
// Where the web view keeps its browsing data and cookies.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace mv {

// The per-user data directory joined with `identifier`: `XDG_DATA_HOME` when
// it is set, non-empty and absolute, otherwise `home`/.local/share. None when
// neither gives a directory. Null pointers stand for unset values.
std::optional<std::string> default_data_directory(std::string_view identifier, const char* xdg_data_home,
                                                  const char* home);

// The directory where the window configured by `window` keeps its browsing
// data: its own `data_directory`, otherwise the default one for `identifier`
// from the environment (XDG_DATA_HOME, HOME). None for an incognito window
// and when no directory can be found.
std::optional<std::string> window_data_directory(std::string_view identifier, const WindowConfig& window);

// Creates `path` with its missing parents and checks that this process may
// write in it. The error is the system's text for the cause, such as
// "Read-only file system" or "Permission denied".
std::expected<void, std::string> prepare_data_directory(const std::string& path);

// The persistent cookie file inside a data directory.
std::string cookie_file(const std::string& data_directory);

}  // namespace mv
