#pragma once
// The last manifest the update host sent, kept with its validators (ETag,
// Last-Modified) so that the next check can ask "changed since?" and take a
// 304 answer instead of the whole manifest again.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/http_client.hpp"

namespace mv::updater {

struct KeptManifest {
  std::string url;  // the endpoint it came from: validators of one URL mean nothing for another
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::string body;
  bool operator==(const KeptManifest&) const = default;
};

// The manifest worth keeping from a 2xx answer of `url`: one with a
// validator that can be sent back, and small enough for the file it is kept
// in. None otherwise.
std::optional<KeptManifest> manifest_to_keep(const std::string& url, const HeaderList& response_headers,
                                             std::string body);

// If-None-Match and If-Modified-Since for a request of `url`, from the
// manifest kept for that URL; nothing for another URL.
HeaderList revalidation_headers(const std::optional<KeptManifest>& kept, const std::string& url);

// The file's text, and back; text that is no kept manifest is an error.
std::string kept_manifest_text(const KeptManifest& kept);
std::expected<KeptManifest, std::string> parse_kept_manifest(std::string_view text);

}  // namespace mv::updater
