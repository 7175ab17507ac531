/*
 * Builds comparable origins from addresses with GLib's URI parser. origin_of does the normalising
 * and web_origin narrows its result to http and https. url_host parses on its own and does not
 * lower the host's case.
 */
#include "core/web_origin.hpp"

#include <array>

#include <glib.h>

namespace mv {
namespace {

struct DefaultPort {
  std::string_view scheme;
  int port;
};
constexpr std::array kDefaultPorts = {
    DefaultPort{"http", 80}, DefaultPort{"https", 443}, DefaultPort{"ws", 80},
    DefaultPort{"wss", 443}, DefaultPort{"ftp", 21},
};

// A scheme outside the table has no default, so a port written with it is kept.
bool is_default_port(std::string_view scheme, int port) {
  for (const auto& d : kDefaultPorts)
    if (d.scheme == scheme && d.port == port) return true;
  return false;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  // A file address with three slashes parses to an empty host, not a null one; both count as none.
  if (!host || !*host) return std::nullopt;
  g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  g_autofree char* lower = g_ascii_strdown(host, -1);
  std::string origin = std::string(scheme) + "://";
  // GLib hands out IPv6 literals without their brackets.
  const bool ipv6 = std::string_view(lower).find(':') != std::string_view::npos;
  origin += ipv6 ? "[" + std::string(lower) + "]" : std::string(lower);
  const int port = g_uri_get_port(uri);
  // The port is -1 when none is written. With https, 443 is dropped and 8443 is kept as ":8443".
  if (port >= 0 && !is_default_port(scheme, port)) origin += ":" + std::to_string(port);
  return origin;
}

std::optional<std::string> web_origin(std::string_view url) {
  auto origin = origin_of(url);
  if (!origin || !(origin->starts_with("http://") || origin->starts_with("https://"))) return std::nullopt;
  return origin;
}

std::string url_host(std::string_view url) {
  std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  return host ? host : "";
}

}  // namespace mv
