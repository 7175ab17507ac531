#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mv::webview {

// "scheme://host[:port]" of an absolute http(s) URL, the port only when it
// is not the scheme's default, the host in lower case; none for anything
// else (custom schemes, file:, data:, text that is no URL).
std::optional<std::string> web_origin(std::string_view url);

}  // namespace mv::webview
