#pragma once
// The fallback transport: a page posts the JSON text of one call to the
// script message handler when it cannot use the `ipc` scheme.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace mv::bridge {

inline constexpr std::string_view kInvokeKeyMember = "__KESTREL_INVOKE_KEY__";

struct IpcMessage {
  InvokeRequest request;  // `url` is left for the transport to fill in
  bool custom_protocol_ipc_blocked = false;
};

// Parses a posted text: an object with exactly the members cmd, callback,
// error, payload, options and __KESTREL_INVOKE_KEY__, none of them twice.
// The error text is the parser's.
std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text);

// The script that reports a message that did not parse on the page's console.
std::string ipc_message_error_script(std::string_view parse_error);

}  // namespace mv::bridge
