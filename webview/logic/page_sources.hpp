#pragma once
// The client's own pages, the artwork they show and the script that lets a
// game controller work them, as written in assets/, compiled into the
// program.

#include <string_view>

namespace mv::webview::page_sources {

extern const std::string_view recovery_page;
extern const std::string_view icon;
extern const std::string_view gamepad_navigation;

}  // namespace mv::webview::page_sources
