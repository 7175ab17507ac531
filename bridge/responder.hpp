#pragma once
// How answers travel back to the page: as the response of the scheme
// request, or as a script evaluated in the page for the fallback transport.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/scheme_message.hpp"

namespace mv::bridge {

// Runs a script in one web view; callable from any thread, the web view
// glue moves the work to the main thread.
using EvaluateScript = std::function<void(std::string script)>;

// JSON texts longer than this that start with "{" or "[" are embedded
// through JSON.parse, which engines parse faster than an object literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// The longest escaped text that still fits one string literal.
inline constexpr std::size_t kMaxJsonParseLiteral = 1073741821;

// A JSON text as it is embedded into a callback script.
std::string format_callback_argument(std::string_view json_text);
// "window.__KESTREL_INTERNALS__.runCallback(<id>, <argument>)"
std::string callback_script(std::uint32_t id, std::string_view json_text);

// Delivers one answer to a page callback through a callback channel. The
// channel code provides it; until then answers are evaluated directly.
class CallbackChannels {
 public:
  using Body = std::variant<InvokeResponse::Json, InvokeResponse::Raw>;
  virtual ~CallbackChannels() = default;
  virtual void send(const EvaluateScript& evaluate, std::uint32_t callback_id, Body body) = 0;
};

// Answers over the `ipc` scheme: the response of the request.
InvokeResponder scheme_responder(SchemeResponder respond);

// Answers over the fallback: scripts evaluated in the page. `channels` may
// be null.
InvokeResponder fallback_responder(EvaluateScript evaluate, std::shared_ptr<CallbackChannels> channels,
                                   bool custom_protocol_ipc_blocked);

}  // namespace mv::bridge
