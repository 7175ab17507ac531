#include "webview/logic/load_failure.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <gio/gio.h>

namespace mv::webview {
namespace {

// The GIO error codes that mean the peer was not reached or went away.
constexpr std::array kConnectionIoErrors{
    G_IO_ERROR_TIMED_OUT,           G_IO_ERROR_HOST_NOT_FOUND,     G_IO_ERROR_HOST_UNREACHABLE,
    G_IO_ERROR_NETWORK_UNREACHABLE, G_IO_ERROR_CONNECTION_REFUSED, G_IO_ERROR_CONNECTION_CLOSED,
    G_IO_ERROR_NOT_CONNECTED,       G_IO_ERROR_PARTIAL_INPUT,      G_IO_ERROR_PROXY_FAILED,
};
// The engine's own "transport failed" network error.
constexpr std::string_view kWebKitNetworkDomain = "WebKitNetworkError";
constexpr int kWebKitNetworkTransport = 300;

struct Origin {
  std::string scheme, host;
  int port;
};

std::optional<Origin> web_origin(std::string_view uri) {
  g_autoptr(GUri) parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  std::string scheme = g_uri_get_scheme(parsed);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  if (!host || !*host) return std::nullopt;
  int port = g_uri_get_port(parsed);
  if (port < 0) port = scheme == "https" ? 443 : 80;
  g_autofree char* lower = g_ascii_strdown(host, -1);
  return Origin{scheme, lower, port};
}

}  // namespace

bool is_connection_failure(std::string_view domain, int code) {
  if (domain == g_quark_to_string(G_RESOLVER_ERROR) || domain == g_quark_to_string(G_TLS_ERROR)) return true;
  if (domain == g_quark_to_string(G_IO_ERROR))
    return std::ranges::find(kConnectionIoErrors, static_cast<GIOErrorEnum>(code)) != kConnectionIoErrors.end();
  return domain == kWebKitNetworkDomain && code == kWebKitNetworkTransport;
}

bool is_on_site(std::string_view uri, std::string_view site) {
  auto a = web_origin(uri), b = web_origin(site);
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

std::string button_target(std::string_view uri) { return std::string(uri.substr(0, uri.find('#'))); }

std::string page_base(std::string_view uri, std::string_view fallback) {
  if (web_origin(uri)) return std::string(uri);
  if (web_origin(fallback)) return std::string(fallback);
  return "about:blank";
}

}  // namespace mv::webview
