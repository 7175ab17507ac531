/*
 * Classifies failed loads by GError domain and code, and works out the addresses the client's page
 * uses. The functions are stateless and lean on web_origin, whose empty result marks an address
 * that does not qualify.
 */
#include "webview/logic/load_failure.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <gio/gio.h>

#include "core/web_origin.hpp"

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

}  // namespace

bool is_connection_failure(std::string_view domain, int code) {
  // Any code in these two domains counts; the I/O and WebKit domains below also depend on the
  // code.
  if (domain == g_quark_to_string(G_RESOLVER_ERROR) || domain == g_quark_to_string(G_TLS_ERROR)) return true;
  if (domain == g_quark_to_string(G_IO_ERROR))
    return std::ranges::find(kConnectionIoErrors, static_cast<GIOErrorEnum>(code)) != kConnectionIoErrors.end();
  return domain == kWebKitNetworkDomain && code == kWebKitNetworkTransport;
}

bool is_on_site(std::string_view uri, std::string_view site) {
  auto a = web_origin(uri);
  // `a` is tested first because two addresses without an origin would otherwise compare equal.
  return a && a == web_origin(site);
}

// Without a '#', find gives npos and substr keeps the whole address.
std::string button_target(std::string_view uri) { return std::string(uri.substr(0, uri.find('#'))); }

std::string page_base(std::string_view uri, std::string_view fallback) {
  if (web_origin(uri)) return std::string(uri);
  if (web_origin(fallback)) return std::string(fallback);
  return "about:blank";
}

}  // namespace mv::webview
