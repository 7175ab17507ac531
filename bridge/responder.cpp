/*
 * Turns an InvokeResponse into something the page receives. scheme_responder hands it back as the
 * response of the request, while fallback_responder evaluates a script that calls a page callback
 * by id, or passes the body to a channel. Script arguments go through format_callback_argument,
 * which chooses how the JSON text is embedded.
 */
#include "bridge/responder.hpp"

#include "bridge/dispatch.hpp"
#include "bridge/ipc_request.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kRunCallback = "window.__KESTREL_INTERNALS__.runCallback(";

bool starts_like_container(std::string_view json_text) {
  return json_text.starts_with('{') || json_text.starts_with('[');
}

// Each byte becomes a number, so the bytes 1 and 255 are dumped as [1,255].
nlohmann::json bytes_as_json(const std::vector<unsigned char>& bytes) {
  nlohmann::json array = nlohmann::json::array();
  for (unsigned char b : bytes) array.push_back(b);
  return array;
}

// Without a channel implementation the answer is evaluated as it is.
void send_direct(const EvaluateScript& evaluate, std::uint32_t id, const CallbackChannels::Body& body) {
  if (const auto* json = std::get_if<InvokeResponse::Json>(&body))
    evaluate(callback_script(id, json->text));
  else
    evaluate(callback_script(id, dump_json(bytes_as_json(std::get<InvokeResponse::Raw>(body).bytes))));
}

}  // namespace

std::string format_callback_argument(std::string_view json_text) {
  // Scalars and texts up to and including 10240 bytes go in unchanged, as JavaScript literals.
  if (json_text.size() <= kJsonParseThreshold || !starts_like_container(json_text)) return std::string(json_text);
  std::string escaped;
  escaped.reserve(json_text.size() + json_text.size() / 16);
  for (char c : json_text) {
    // In a single-quoted literal the quote would end the text and a backslash would be consumed by
    // JavaScript before JSON.parse sees it. So {"a":"it's"} is embedded as {"a":"it\'s"}. The text
    // must hold no raw line breaks.
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  // The limit applies after escaping, since that can lengthen the text; beyond it the original
  // goes in as a plain literal.
  if (escaped.size() > kMaxJsonParseLiteral) return std::string(json_text);
  return "JSON.parse('" + escaped + "')";
}

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  return std::string(kRunCallback) + std::to_string(id) + ", " + format_callback_argument(json_text) + ")";
}

// The command name and both callback ids are ignored, because the answer belongs to the request
// itself.
InvokeResponder scheme_responder(SchemeResponder respond) {
  return [respond = std::move(respond)](const std::string&, InvokeResponse response, std::uint32_t, std::uint32_t) {
    respond(ipc_invoke_response(std::move(response)));
  };
}

InvokeResponder fallback_responder(EvaluateScript evaluate, std::shared_ptr<CallbackChannels> channels,
                                   bool custom_protocol_ipc_blocked) {
  return [evaluate = std::move(evaluate), channels = std::move(channels), custom_protocol_ipc_blocked](
             const std::string& cmd, InvokeResponse response, std::uint32_t callback, std::uint32_t error) {
    // The fetch command itself must not answer through another fetch.
    const bool use_channel = !custom_protocol_ipc_blocked && cmd != kChannelFetchCommand;
    // The single place that copes with a null `channels`: the body is then evaluated directly.
    auto over_channel = [&](CallbackChannels::Body body) {
      if (channels)
        channels->send(evaluate, callback, std::move(body));
      else
        send_direct(evaluate, callback, body);
    };
    // Failures use the error callback's id and are always evaluated, never sent over a channel.
    if (auto* failure = std::get_if<InvokeResponse::Failure>(&response.value)) {
      evaluate(callback_script(error, dump_json(failure->value)));
    } else if (auto* json = std::get_if<InvokeResponse::Json>(&response.value)) {
      // Only objects and arrays take the channel. A scalar such as true or "ok" is evaluated even
      // when channels may be used.
      if (use_channel && starts_like_container(json->text)) return over_channel(std::move(*json));
      evaluate(callback_script(callback, json->text));
    } else {
      auto& raw = std::get<InvokeResponse::Raw>(response.value);
      // Raw bytes take the channel whatever their size, which avoids spelling them out as a number
      // array.
      if (use_channel) return over_channel(std::move(raw));
      evaluate(callback_script(callback, dump_json(bytes_as_json(raw.bytes))));
    }
  };
}

}  // namespace mv::bridge
