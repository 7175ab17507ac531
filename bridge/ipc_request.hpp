#pragma once
// The `ipc` scheme: a call is a POST to ipc://localhost/<command> carrying
// the callback ids and the invoke key in headers.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/media_type.hpp"
#include "bridge/scheme_message.hpp"

namespace mv::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kInvokeKeyHeader = "Kestrel-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Kestrel-Callback";
inline constexpr std::string_view kErrorHeader = "Kestrel-Error";
inline constexpr std::string_view kResponseHeader = "Kestrel-Response";

// Parses a POST of the scheme into a call. The error is the text the page
// receives with status 500; the first failing check wins.
std::expected<InvokeRequest, std::string> parse_ipc_request(const SchemeRequest& request);

// The same in two steps, so that the body is read only when the call needs
// it: first everything the headers carry, then the body.
struct IpcRequestHead {
  InvokeRequest call;  // all but the body
  MediaType type;      // of the body
  std::string type_text;
};
std::expected<IpcRequestHead, std::string> parse_ipc_request_head(const SchemeRequest& request);
// The body is taken over: a body of bytes becomes the call's body as it is.
std::expected<InvokeBody, std::string> parse_ipc_body(const IpcRequestHead& head, std::vector<unsigned char> body);

// Adds the headers every answer of the scheme carries, so pages may read it.
void add_ipc_cors_headers(SchemeResponse& response);

// The answer to an OPTIONS request, and to any method but POST and OPTIONS.
SchemeResponse ipc_preflight_response();
SchemeResponse ipc_method_not_allowed_response();
// Status 500 with `message` as plain text.
SchemeResponse ipc_error_response(std::string_view message);
// The answer to a dispatched call; raw bytes become the body as they are.
SchemeResponse ipc_invoke_response(InvokeResponse response);

// Parses an unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace mv::bridge
