#pragma once
// Content-Security-Policy of HTML pages served by the local scheme: nonces
// for the placeholder tokens, the page's hashes, and the header text.

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "core/asset_table.hpp"
#include "core/config.hpp"

namespace mv::bridge {

inline constexpr std::string_view kScriptNonceToken = "__KESTREL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__KESTREL_STYLE_NONCE__";

// Directive name to its sources.
using CspDirectives = std::map<std::string, std::vector<std::string>>;

// The configured policy as directives. A text policy is split at ";" into
// directives and at " " into the name and its sources; a later directive of
// the same name replaces an earlier one.
CspDirectives parse_csp(const CspPolicy& policy);

// "name source source; name source", in directive order.
std::string format_csp(const CspDirectives& directives);

// Replaces each nonce token in `html` with a fresh nonce and adds the nonces
// and the page's `hashes` to the script-src and style-src directives,
// unless `guard` keeps a directive as configured. Returns the header value;
// without randomness for the nonces, the page is not served (the error
// says why).
std::expected<std::string, std::string> apply_csp(std::string& html, const CspPolicy& policy,
                                                  const CspModificationGuard& guard,
                                                  const std::vector<CspHash>& hashes);

// A nonce: 8 bytes of operating-system randomness as one unsigned 64-bit
// number in decimal; an error when the random source fails.
std::expected<std::string, std::string> random_nonce();

}  // namespace mv::bridge
