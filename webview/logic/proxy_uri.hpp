#pragma once
// The network proxy of a web view, from its configured proxy URL.

#include <expected>
#include <string>

namespace mv::webview {

// "http" and "socks5" URLs become scheme "://" host ":" port; anything else
// is an invalid proxy.
std::expected<std::string, std::string> proxy_uri(const std::string& proxy_url);

}  // namespace mv::webview
