/*
 * Asks GIO which proxies apply to a URL and turns the first one libcurl can use into libcurl's
 * spelling. desktop_proxy_for copies the resolver's list into strings, frees it and passes the
 * copy to usable_proxy, which walks it in order.
 */
#include "updater/desktop_proxy.hpp"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace mv::updater {
namespace {

constexpr std::string_view kDirect = "direct://";

// GIO's proxy schemes and libcurl's names for the same kind of proxy.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSchemes{{
    {"http", "http"},
    {"https", "https"},
    {"socks5", "socks5h"},  // GIO hands the host name to a SOCKS5 proxy
    {"socks4a", "socks4a"},
    {"socks4", "socks4"},
}};

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

std::expected<std::string, std::string> usable_proxy(const std::vector<std::string>& proxies) {
  for (const auto& proxy : proxies) {
    if (proxy == kDirect) return std::string();
    // An entry without a scheme is passed over, as is one whose scheme is not in the table.
    const std::size_t sep = proxy.find("://");
    if (sep == std::string::npos) continue;
    const std::string_view scheme = std::string_view(proxy).substr(0, sep);
    for (const auto& [gio, curl] : kSchemes)
      if (g_ascii_strcasecmp(std::string(scheme).c_str(), std::string(gio).c_str()) == 0)
        return std::string(curl) + proxy.substr(sep);
  }
  return std::unexpected("the desktop's proxy settings give no proxy the updater can use (" + join(proxies) + ")");
}

std::expected<std::string, std::string> desktop_proxy_for(const std::string& url) {
  GError* error = nullptr;
  gchar** found = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (!found) {
    // The message is copied before g_clear_error frees the text it points into.
    std::string message = error ? error->message : "the desktop's proxy resolver gave no answer";
    g_clear_error(&error);
    return std::unexpected("the desktop's proxy for " + url + " could not be determined: " + message);
  }
  std::vector<std::string> proxies;
  // The array ends with a null pointer, and g_strfreev frees its strings with it, so they are
  // copied first.
  for (gchar** p = found; *p; ++p) proxies.emplace_back(*p);
  g_strfreev(found);
  return usable_proxy(proxies);
}

}  // namespace mv::updater
