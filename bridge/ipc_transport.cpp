/*
 * Carries calls from both transports to on_message, giving each a responder suited to the way it
 * came. The scheme path answers refusals made before dispatch through `respond`; the script path
 * has no response to fill, so it reports a parse error by evaluating a script.
 */
#include "bridge/ipc_transport.hpp"

#include <glib.h>

#include "bridge/ipc_message.hpp"
#include "bridge/ipc_request.hpp"

namespace mv::bridge {

void handle_ipc_scheme_request(const Dispatcher& dispatcher, const SchemeRequest& request,
                               const std::optional<CallSource>& source, SchemeResponder respond) {
  // Settled before the source check, so a preflight gets its answer even when the web view is
  // gone.
  if (request.method == "OPTIONS") return respond(ipc_preflight_response());
  if (request.method != "POST") return respond(ipc_method_not_allowed_response());
  if (!source) return respond(ipc_error_response("failed to acquire webview reference"));
  auto head = parse_ipc_request_head(request);
  if (!head) return respond(ipc_error_response(head.error()));
  InvokeRequest& call = head->call;
  // Asked once the head is parsed, because the decision takes the parsed call; a body that is
  // skipped cannot fail it.
  if (call_reads_body(dispatcher, call, source->window_label, source->webview_label)) {
    auto body = parse_ipc_body(*head, body_of(request));
    if (!body) return respond(ipc_error_response(body.error()));
    call.body = std::move(*body);
  } else {
    call.body = nlohmann::json::object();  // as for an empty body; nothing reads it
  }
  // A call refused for its key ends at once: a request left open would hold
  // the engine's memory for as long as the page stays.
  if (on_message(dispatcher, std::move(call), source->window_label, source->webview_label, scheme_responder(respond)) ==
      CallOutcome::WrongKey)
    respond(SchemeResponse::failed_load());
}

void handle_ipc_script_message(const Dispatcher& dispatcher, std::string_view text,
                               const std::optional<std::string>& page_url, const CallSource& source,
                               const EvaluateScript& evaluate, std::shared_ptr<CallbackChannels> channels) {
  if (!page_url || !g_uri_is_valid(page_url->c_str(), G_URI_FLAGS_NONE, nullptr)) return;
  auto message = parse_ipc_message(text);
  if (!message) return evaluate(ipc_message_error_script(message.error()));
  message->request.url = *page_url;
  // Moving the request leaves the blocked flag, a separate member, intact for the responder.
  on_message(dispatcher, std::move(message->request), source.window_label, source.webview_label,
             fallback_responder(evaluate, std::move(channels), message->custom_protocol_ipc_blocked));
}

}  // namespace mv::bridge
