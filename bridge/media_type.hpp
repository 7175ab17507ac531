#pragma once
// Media types of "Content-Type" headers (type "/" subtype, then parameters).

#include <optional>
#include <string>
#include <string_view>

namespace mv::bridge {

struct MediaType {
  std::string essence;  // "type/subtype" in lower case
};

// Parses a header value; nothing when it is not a media type.
std::optional<MediaType> parse_media_type(std::string_view value);

}  // namespace mv::bridge
