#include "updater/kept_manifest.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/data_file.hpp"
#include "core/json_reader.hpp"

namespace mv::updater {
namespace {

constexpr const char* kUrlKey = "url";
constexpr const char* kEtagKey = "etag";
constexpr const char* kLastModifiedKey = "last_modified";
constexpr const char* kBodyKey = "body";
// A validator is a short token; one longer than this is not sent back.
constexpr std::size_t kValidatorLimit = 1024;

// A value that can go back into a request header as it is: visible ASCII,
// spaces and tabs, so that no line break can end up in the request.
bool sendable(const std::string& value) {
  return !value.empty() && value.size() <= kValidatorLimit &&
         std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::optional<std::string> sendable_header(const HeaderList& headers, std::string_view name) {
  auto value = find_header(headers, name);
  if (value && sendable(*value)) return value;
  return std::nullopt;
}

}  // namespace

std::optional<KeptManifest> manifest_to_keep(const std::string& url, const HeaderList& response_headers,
                                             std::string body) {
  KeptManifest kept{url, sendable_header(response_headers, "ETag"), sendable_header(response_headers, "Last-Modified"),
                    std::move(body)};
  if (!kept.etag && !kept.last_modified) return std::nullopt;
  if (kept_manifest_text(kept).size() > kDataFileLimit) return std::nullopt;
  return kept;
}

HeaderList revalidation_headers(const std::optional<KeptManifest>& kept, const std::string& url) {
  HeaderList headers;
  if (!kept || kept->url != url) return headers;
  if (kept->etag && sendable(*kept->etag)) headers.emplace_back("If-None-Match", *kept->etag);
  if (kept->last_modified && sendable(*kept->last_modified))
    headers.emplace_back("If-Modified-Since", *kept->last_modified);
  return headers;
}

std::string kept_manifest_text(const KeptManifest& kept) {
  nlohmann::json text{{kUrlKey, kept.url}, {kBodyKey, kept.body}};
  if (kept.etag) text[kEtagKey] = *kept.etag;
  if (kept.last_modified) text[kLastModifiedKey] = *kept.last_modified;
  // Replacing bytes that are no UTF-8 keeps a body the host sent that way
  // from failing the write; such a body is no manifest anyway.
  return text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<KeptManifest, std::string> parse_kept_manifest(std::string_view text) {
  auto json = parse_json<nlohmann::json>(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return std::unexpected(std::string("not an object"));
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = json->find(key);
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto url = text_of(kUrlKey);
  auto body = text_of(kBodyKey);
  if (!url || !body) return std::unexpected(std::string("no URL or no body"));
  KeptManifest kept{*url, text_of(kEtagKey), text_of(kLastModifiedKey), *body};
  if ((kept.etag && !sendable(*kept.etag)) || (kept.last_modified && !sendable(*kept.last_modified)))
    return std::unexpected(std::string("a validator that cannot be sent"));
  return kept;
}

}  // namespace mv::updater
