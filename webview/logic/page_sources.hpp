#pragma once
// The client's own pages and the artwork they show, as written in assets/,
// compiled into the program.

#include <string_view>

namespace mv::webview::page_sources {

extern const std::string_view recovery_page;
extern const std::string_view icon;

}  // namespace mv::webview::page_sources
