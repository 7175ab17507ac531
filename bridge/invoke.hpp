#pragma once
// A command call from a page and its answer, independent of the transport
// (custom scheme or script message) that carried it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/scheme_message.hpp"

namespace mv::bridge {

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing.
inline std::string dump_json(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The payload of a call: a JSON value or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<unsigned char>>;

struct InvokeRequest {
  std::string cmd;  // full command name, e.g. "plugin:app|version"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string url;  // the origin or page URL the call came from
  InvokeBody body;
  Headers headers;
  std::string invoke_key;
};

// Success with a JSON text, success with raw bytes, or failure with a JSON
// value (a rejection message is a JSON string).
struct InvokeResponse {
  struct Json {
    std::string text;
  };
  struct Raw {
    std::vector<unsigned char> bytes;
  };
  struct Failure {
    nlohmann::json value;
  };
  std::variant<Json, Raw, Failure> value;

  static InvokeResponse json(const nlohmann::json& v) { return {Json{dump_json(v)}}; }
  static InvokeResponse raw(std::vector<unsigned char> bytes) { return {Raw{std::move(bytes)}}; }
  static InvokeResponse reject(std::string message) { return {Failure{nlohmann::json(std::move(message))}}; }
};

// Answers one call: command name, response, success id, failure id. The
// transports provide it; it may be called from any thread.
using InvokeResponder =
    std::function<void(const std::string& cmd, InvokeResponse response, std::uint32_t callback, std::uint32_t error)>;

// The answering side of one call as command handlers and the channel code
// see it. Copies share one state: the first answer wins, later ones and a
// resolver dropped without answering send nothing.
class InvokeResolver {
 public:
  InvokeResolver(InvokeResponder responder, std::string cmd, std::uint32_t callback, std::uint32_t error);

  void resolve(InvokeResponse response) const;
  void resolve_json(const nlohmann::json& value) const { resolve(InvokeResponse::json(value)); }
  void reject(std::string message) const { resolve(InvokeResponse::reject(std::move(message))); }

  const std::string& cmd() const { return state_->cmd; }
  std::uint32_t callback() const { return state_->callback; }
  std::uint32_t error() const { return state_->error; }

 private:
  struct State {
    InvokeResponder responder;
    std::string cmd;
    std::uint32_t callback;
    std::uint32_t error;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace mv::bridge
