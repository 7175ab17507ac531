#pragma once
// Where the web view keeps its browsing data and cookies.

#include <optional>
#include <string>
#include <string_view>

namespace mv::window {

// The per-user data directory joined with `identifier`: `XDG_DATA_HOME` when
// it is set, non-empty and absolute, otherwise `home`/.local/share. None when
// neither gives a directory. Null pointers stand for unset values.
std::optional<std::string> default_data_directory(std::string_view identifier, const char* xdg_data_home,
                                                  const char* home);

// The persistent cookie file inside a data directory.
std::string cookie_file(const std::string& data_directory);

}  // namespace mv::window
