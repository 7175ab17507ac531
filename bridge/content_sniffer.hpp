#pragma once
// Content type by file signature. Only formats with a fixed signature are
// recognised, plus HTML by its document type or root element: guessing at
// other text would mislabel style sheets and scripts.

#include <optional>
#include <span>
#include <string_view>

namespace mv::bridge {

// The content type whose signature `bytes` begin with, or nothing.
std::optional<std::string_view> sniff_content_type(std::span<const unsigned char> bytes);

}  // namespace mv::bridge
