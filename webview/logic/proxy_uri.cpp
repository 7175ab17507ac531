/*
 * Parses a proxy URL with GLib and rebuilds it from scheme, host and port alone, so user info,
 * path and query are dropped.
 */
#include "webview/logic/proxy_uri.hpp"

#include <glib.h>

namespace mv::webview {

std::expected<std::string, std::string> proxy_uri(const std::string& proxy_url) {
  GUri* uri = g_uri_parse(proxy_url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::unexpected("invalid proxy url `" + proxy_url + "`");
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const char* host = g_uri_get_host(uri);
  int port = g_uri_get_port(uri);
  std::string out = scheme + "://" + (host ? host : "") + ":" + (port > 0 ? std::to_string(port) : "");
  // `host` points into `uri`, so `out` has to be built before this release.
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "socks5") return std::unexpected("invalid proxy url `" + proxy_url + "`");
  return out;
}

}  // namespace mv::webview
