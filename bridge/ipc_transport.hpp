#pragma once
// The two ways a call reaches the host, up to dispatch: a request of the
// `ipc` scheme and a text posted to the script message handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatch.hpp"
#include "bridge/responder.hpp"
#include "bridge/scheme_message.hpp"

namespace mv::bridge {

// The web view a call came from.
struct CallSource {
  std::string window_label;
  std::string webview_label;
};

// Answers one request of the `ipc` scheme through `respond`. `source` is
// empty when the web view that sent the request no longer exists. A call
// with a wrong invoke key ends as a failed load.
void handle_ipc_scheme_request(const Dispatcher& dispatcher, const SchemeRequest& request,
                               const std::optional<CallSource>& source, SchemeResponder respond);

// Handles one text posted by the page at `page_url`. A message without a
// usable page URL is dropped unanswered: without it the origin of the call
// cannot be told. So is a call with a wrong invoke key: a posted message
// holds nothing in the host or the engine once it has been read.
void handle_ipc_script_message(const Dispatcher& dispatcher, std::string_view text,
                               const std::optional<std::string>& page_url, const CallSource& source,
                               const EvaluateScript& evaluate, std::shared_ptr<CallbackChannels> channels);

}  // namespace mv::bridge
