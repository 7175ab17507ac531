#pragma once
// Which failed loads the client answers with its own offline page, and the
// addresses that page uses.

#include <string>
#include <string_view>

namespace mv::webview {

// True for failures that mean the site could not be reached: no network,
// name resolution, connection refused or reset, TLS failure, timeout. Loads
// that were cancelled, interrupted by a policy decision or handed to a
// download keep the engine's handling. `domain` is the GError domain's name.
bool is_connection_failure(std::string_view domain, int code);

// True when `uri` is an http or https address on the origin (scheme, host
// and port) of `site`.
bool is_on_site(std::string_view uri, std::string_view site);

// The address a page's button navigates to: `uri` without its fragment, so
// that following it is a full load even when it equals the page's own
// address.
std::string button_target(std::string_view uri);

// The address the client's page stands in for: `uri` when it is an http or
// https address, otherwise `fallback` when that is one, otherwise
// "about:blank". The page never takes the origin of the client's local
// content scheme.
std::string page_base(std::string_view uri, std::string_view fallback);

}  // namespace mv::webview
