/*
 * Builds an origin from a parsed URL in one normal form, so that origins can be compared as plain
 * strings.
 */
#include "webview/logic/web_origin.hpp"

#include <glib.h>

namespace mv::webview {

std::optional<std::string> web_origin(std::string_view url) {
  std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri) || !*g_uri_get_host(uri)) return std::nullopt;
  std::string scheme = g_uri_get_scheme(uri);
  int default_port = scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
  if (!default_port) return std::nullopt;
  g_autofree char* host = g_ascii_strdown(g_uri_get_host(uri), -1);
  std::string origin = scheme + "://" + host;
  const int port = g_uri_get_port(uri);
  if (port > 0 && port != default_port) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace mv::webview
