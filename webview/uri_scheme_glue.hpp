#pragma once
// Custom URI schemes on a web context: registration once per context as a
// secure scheme, scheme requests turned into bridge requests, and responses
// delivered back to WebKitGTK. Main thread, except the responder.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/scheme_message.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace mv::webview {

// Handles one request: the label of the requesting web view (empty when it
// has none), the request, and a one-shot responder callable from any thread.
using SchemeHandler =
    std::function<void(const std::string& label, const bridge::SchemeRequest& request, bridge::SchemeResponder)>;

// Registers `scheme` on `context` unless it already is; a scheme is served
// by the handler of its first registration.
std::expected<void, std::string> register_uri_scheme(WebKitWebContext* context, std::string_view scheme,
                                                     SchemeHandler handler);

}  // namespace mv::webview
