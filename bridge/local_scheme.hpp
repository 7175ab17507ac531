#pragma once
// The `kestrel` scheme: serves the embedded front-end files to pages.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/scheme_message.hpp"
#include "core/asset_table.hpp"
#include "core/config.hpp"

namespace mv::bridge {

inline constexpr std::string_view kLocalScheme = "kestrel";
inline constexpr std::string_view kLocalOrigin = "kestrel://localhost";

// The files the scheme serves: decompressed bytes by key, and the
// Content-Security-Policy hashes of a page.
struct LocalContent {
  std::function<std::optional<std::vector<unsigned char>>(std::string_view key)> get_asset;
  std::function<std::vector<CspHash>(std::string_view key)> csp_hashes;

  static LocalContent from(const AssetTable& table);
};

// Everything one web view's handler needs; fixed when the web view is
// prepared.
struct LocalSchemeSettings {
  LocalContent content;
  SecuritySettings security;
  std::string window_origin;
};

struct LocalAsset {
  std::vector<unsigned char> bytes;
  std::string mime_type;
  std::optional<std::string> csp_header;
};

// The origin of `start_url` as the Access-Control-Allow-Origin value:
// "null" without a host, otherwise scheme, "://", host and a non-default port.
std::string window_origin(std::string_view start_url);

// Answers one request of the scheme.
SchemeResponse handle_local_request(std::string_view uri, const LocalSchemeSettings& settings);

// Finds the file for a request path, with the fallback to "/index.html".
// The error is "asset not found: " and the resolved name.
std::expected<LocalAsset, std::string> resolve_local_asset(std::string_view path, const LocalSchemeSettings& settings);

// The content type for a file name by its extension (text after the last ".").
std::string_view content_type_for_name(std::string_view name);

}  // namespace mv::bridge
