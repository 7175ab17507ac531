#pragma once
// The proxy the desktop's settings give for a URL, as GIO's default proxy
// resolver reports it: GNOME's and KDE's proxy settings (through
// glib-networking and libproxy), the same answer the web view gets.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mv::updater {

// The first of `proxies` (GIO's answer, best first) that the HTTPS client
// can use, in its own spelling: "" for "direct://" (no proxy); http and https
// proxies as they are; socks5 with names resolved by the proxy, as GIO does;
// socks4 and socks4a. The error names the proxies when none can be used.
std::expected<std::string, std::string> usable_proxy(const std::vector<std::string>& proxies);

// Asks GIO's default resolver about `url` (a blocking call; run it on a
// worker thread) and picks the proxy as above. The error is the resolver's
// message or the usable_proxy one.
std::expected<std::string, std::string> desktop_proxy_for(const std::string& url);

}  // namespace mv::updater
