#pragma once
// Decoding of texts that pages send: percent escapes and UTF-8.

#include <string>
#include <string_view>

namespace mv::bridge {

// `bytes` as UTF-8 text; each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Percent-decodes `text`. A "%" that does not start a two-digit hex escape
// stays as it is; decoded bytes that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace mv::bridge
