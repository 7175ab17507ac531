#pragma once
// The updater's HTTPS client: one libcurl transfer per request, built the
// same way for the manifest check and the release download.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/updater_settings.hpp"

namespace mv::updater {

// Request or response headers in order; names compare case-insensitively.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool has_header(const HeaderList& headers, std::string_view name);
// The first header of that name, if any.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

inline constexpr std::string_view kUserAgent = "kestrel-plugin-updater/2.10.1";
inline constexpr long kMaxRedirects = 10;

struct ResponseHead {
  long status = 0;
  HeaderList headers;  // of the final response, after redirects
};

// What went wrong, in the categories the updater reports.
enum class HttpFailureKind { Builder, Request, Redirect, Body, Decode };

struct HttpFailure {
  HttpFailureKind kind;
  std::string url;     // empty when none is known
  std::string detail;  // the transport's own diagnosis (not part of message())

  // "error sending request for url (https://…)" and the like.
  std::string message() const;
};

struct HttpHandlers {
  // Called once with the final response's status and headers. Returning
  // false ends the transfer without reading the body (not a failure).
  std::function<bool(const ResponseHead&)> on_head;
  // Called for every piece of the body, in order. Returning false aborts the
  // transfer as a body failure.
  std::function<bool(std::span<const unsigned char>)> on_data;
};

// Sends GET `url` with `headers` over the transport `transport` describes and
// streams the answer to `handlers`. Returns the final response head, or the
// failure.
std::expected<ResponseHead, HttpFailure> http_get(const TransportSettings& transport, const std::string& url,
                                                  const HeaderList& headers, const HttpHandlers& handlers);

// Sends POST `url` with `headers` and `body` over the same transport, with the
// same certificate, proxy and redirect rules as a GET. A redirect is not
// followed: a body sent to one address must not travel on to another, so a
// 3xx answer is handed back like any other status.
std::expected<ResponseHead, HttpFailure> http_post(const TransportSettings& transport, const std::string& url,
                                                   const HeaderList& headers, std::string_view body,
                                                   const HttpHandlers& handlers);

// Certificate locations: SSL_CERT_FILE and SSL_CERT_DIR when set, otherwise
// the Debian system bundle and directory.
std::string ca_file_location();
std::string ca_dir_location();

// The proxy the conventional environment variables name for `url`'s scheme
// ("" for none), and the hosts they exempt.
std::string environment_proxy_for(std::string_view url);
std::string environment_no_proxy();

}  // namespace mv::updater
