/*
 * Answers requests of the local scheme from a table of assets. A URI is reduced to its path, the
 * path to a name, and the name to a short list of keys tried in order; the first key with content
 * wins. HTML is decoded and given its content security policy before its bytes are stored, and the
 * media type is then judged from those final bytes and the requested name.
 */
#include "bridge/local_scheme.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <glib.h>

#include "bridge/content_sniffer.hpp"
#include "bridge/csp_policy.hpp"
#include "bridge/text_decoding.hpp"
#include "core/web_origin.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kIndexKey = "/index.html";
constexpr std::string_view kIndexName = "index.html";
constexpr std::string_view kHtmlSuffix = ".html";
constexpr std::string_view kNotFound = "asset not found: ";

// The configured security headers are sent in this order, whatever order
// the configuration lists them in.
constexpr std::array<std::string_view, 13> kSecurityHeaderOrder = {
    "Access-Control-Allow-Credentials",
    "Access-Control-Allow-Headers",
    "Access-Control-Allow-Methods",
    "Access-Control-Expose-Headers",
    "Access-Control-Max-Age",
    "Cross-Origin-Embedder-Policy",
    "Cross-Origin-Opener-Policy",
    "Cross-Origin-Resource-Policy",
    "Permission-Policy",
    "Service-Worker-Allowed",
    "Timing-Allow-Origin",
    "X-Content-Type-Options",
    "Kestrel-Custom-Header",
};

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array kExtensionTypes = {
    ExtensionType{"css", "text/css"},          ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},         ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},          ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"}, ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},         ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},   ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};
constexpr std::string_view kDefaultType = "text/html";

std::string asset_key(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

// The request path of a scheme URI: what follows "kestrel://localhost",
// without query and fragment; empty for any other host.
std::string_view request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.starts_with(kLocalOrigin)) return {};
  std::string_view rest = uri.substr(kLocalOrigin.size());
  // "kestrel://localhost.example/..." names another host.
  if (!rest.empty() && rest.front() != '/') return {};
  return rest;
}

std::string resolved_name(std::string_view path) {
  // The slash is removed before decoding, so an encoded one stays: "/docs/" gives "docs",
  // "/docs%2F" gives "docs/".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode_lossy(path);
  if (name.empty()) return std::string(kIndexName);
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

std::string mime_type_of(const std::vector<unsigned char>& bytes, std::string_view name) {
  // SVG is typed by name alone. A sniffed text/plain is ignored because it cannot tell a style
  // sheet or script from other text, while the extension can.
  if (!name.ends_with(".svg")) {
    auto sniffed = sniff_content_type(bytes);
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(content_type_for_name(name));
}

void add_security_headers(Headers& headers, const SecuritySettings& security) {
  if (!security.response_headers) return;
  // Walking the fixed list rather than the configuration also means that a configured name outside
  // the list is not sent.
  for (std::string_view name : kSecurityHeaderOrder)
    if (auto value = find_header(*security.response_headers, name)) headers.emplace_back(name, *value);
}

}  // namespace

LocalContent LocalContent::from(const AssetTable& table) {
  // The lambdas capture copies of the table, so they do not depend on the argument outliving them.
  return {
      .get_asset = [table](std::string_view key) { return table.get_asset(key); },
      .csp_hashes = [table](std::string_view key) { return table.csp_hashes(key); },
  };
}

// "null" is how the web platform writes an opaque origin.
std::string window_origin(std::string_view start_url) { return origin_of(start_url).value_or("null"); }

std::string_view content_type_for_name(std::string_view name) {
  auto dot = name.rfind('.');
  // Only the part after the last dot counts, so "a.min.js" is looked up as "js"; a name without a
  // dot is looked up whole.
  std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const auto& e : kExtensionTypes)
    if (e.extension == extension) return e.type;
  return kDefaultType;
}

std::expected<LocalAsset, std::string> resolve_local_asset(std::string_view path, const LocalSchemeSettings& settings) {
  const std::string name = resolved_name(path);
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The last
  // one means a path that matches nothing gets the index page, and the not-found error appears
  // only when that is absent too.
  const std::string candidates[] = {asset_key(name), asset_key(name + std::string(kHtmlSuffix)),
                                    asset_key(name + "/" + std::string(kIndexName)), std::string(kIndexKey)};
  for (const auto& key : candidates) {
    auto bytes = settings.content.get_asset(key);
    if (!bytes) continue;
    LocalAsset asset;
    if (key.ends_with(kHtmlSuffix)) {
      // HTML is rewritten as valid UTF-8 even without a policy, so a page in another encoding is
      // not served byte for byte.
      std::string html = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (const auto& policy = settings.security.content_security_policy) {
        auto header = apply_csp(html, *policy, settings.security.dangerous_disable_asset_csp_modification,
                                settings.content.csp_hashes(key));
        if (!header) return std::unexpected(header.error());
        asset.csp_header = std::move(*header);
      }
      asset.bytes = to_body(html);
    } else {
      asset.bytes = std::move(*bytes);
    }
    // Passes the requested name rather than the key: "docs" served from "/docs.html" has no
    // extension and falls to text/html if sniffing finds nothing.
    asset.mime_type = mime_type_of(asset.bytes, name);
    return asset;
  }
  return std::unexpected(std::string(kNotFound) + name);
}

SchemeResponse handle_local_request(std::string_view uri, const LocalSchemeSettings& settings) {
  SchemeResponse response;
  add_security_headers(response.headers, settings.security);
  response.headers.emplace_back("Access-Control-Allow-Origin", settings.window_origin);
  auto asset = resolve_local_asset(request_path(uri), settings);
  if (!asset) {
    // Built afresh, so the security headers already added above are left out of the error answer.
    return SchemeResponse{
        .status = 500,
        .headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", settings.window_origin}},
        .body = to_body(asset.error()),
    };
  }
  response.headers.emplace_back("Content-Type", asset->mime_type);
  if (asset->csp_header) response.headers.emplace_back("Content-Security-Policy", *asset->csp_header);
  response.body = std::move(asset->bytes);
  return response;
}

}  // namespace mv::bridge
