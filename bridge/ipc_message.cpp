/*
 * Turns the JSON text of a posted message into an IpcMessage, or into the text of the first check
 * that fails. The text goes through a SAX parser that refuses repeated member names, then the
 * member set is checked as a whole, and only then are the values read one by one into the request.
 * A parse error can be handed to ipc_message_error_script, which wraps it in a console call.
 */
#include "bridge/ipc_message.hpp"

#include <array>
#include <limits>
#include <set>
#include <vector>

#include "core/json_reader.hpp"

namespace mv::bridge {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kMembers = {"cmd",     "callback", "error",
                                                      "payload", "options",  kInvokeKeyMember};

// Builds the document like the library's own DOM parser, but stops at the
// first object that names a member twice: the library would silently keep
// the last one.
class DuplicateRefusingParser : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  // Passing false turns the base parser's exceptions off, so malformed text ends the parse with a
  // return value instead of a throw.
  explicit DuplicateRefusingParser(json& result) : Base(result, false) {}

  // One set of names per open object, so {"a":{"a":1}} is accepted while {"a":1,"a":2} is refused.
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    return Base::end_object();
  }
  bool key(std::string& k) {
    if (!keys_.back().insert(k).second) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    return Base::key(k);
  }
  const std::string& error() const { return error_; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

// Compares in 64 bits before narrowing, since 4294967296 cast straight to 32 bits would become 0.
// Negative numbers and numbers written as 1.0 are not unsigned integers and are refused too.
std::expected<std::uint32_t, std::string> callback_id(const json& v, std::string_view name) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected("invalid value for `" + std::string(name) + "`: expected u32");
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::expected<void, std::string> read_options(const json& options, IpcMessage& out) {
  if (!options.is_object()) return std::unexpected("invalid type for `options`: expected an object");
  // Headers may be absent or null, both meaning none; the flag read below is required.
  if (auto h = options.find("headers"); h != options.end() && !h->is_null()) {
    if (!h->is_object()) return std::unexpected("invalid type for `headers`: expected a map");
    for (const auto& [name, value] : h->items()) {
      if (!value.is_string()) return std::unexpected("invalid type for header `" + name + "`: expected a string");
      out.request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  auto blocked = options.find("customProtocolIpcBlocked");
  if (blocked == options.end()) return std::unexpected("missing field `customProtocolIpcBlocked`");
  if (!blocked->is_boolean()) return std::unexpected("invalid type for `customProtocolIpcBlocked`: expected a boolean");
  out.custom_protocol_ipc_blocked = blocked->get<bool>();
  return {};
}

}  // namespace

std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text) {
  json doc;
  DuplicateRefusingParser parser(doc);
  if (auto read = read_json<json>(text, parser); !read)
    return std::unexpected(read.error().stopped_by_handler() ? parser.error() : read.error().message);
  if (!doc.is_object()) return std::unexpected("invalid type: expected an IPC message object");
  for (const auto& [name, _] : doc.items())
    if (std::find(kMembers.begin(), kMembers.end(), name) == kMembers.end())
      return std::unexpected("unknown field `" + name + "`");
  // With unknown names already refused, this makes the member set exact, and the doc[...] lookups
  // below cannot insert a null for an absent name.
  for (std::string_view name : kMembers)
    if (!doc.contains(name)) return std::unexpected("missing field `" + std::string(name) + "`");

  IpcMessage out;
  if (!doc["cmd"].is_string()) return std::unexpected("invalid type for `cmd`: expected a string");
  out.request.cmd = doc["cmd"].get<std::string>();
  auto callback = callback_id(doc["callback"], "callback");
  if (!callback) return std::unexpected(callback.error());
  auto error = callback_id(doc["error"], "error");
  if (!error) return std::unexpected(error.error());
  out.request.callback = *callback;
  out.request.error = *error;
  // Any JSON value is accepted as payload, null included.
  out.request.body = std::move(doc["payload"]);
  if (auto options = read_options(doc["options"], out); !options) return std::unexpected(options.error());
  const json& key = doc[std::string(kInvokeKeyMember)];
  if (!key.is_string()) return std::unexpected("invalid type for `__KESTREL_INVOKE_KEY__`: expected a string");
  out.request.invoke_key = key.get<std::string>();
  return out;
}

std::string ipc_message_error_script(std::string_view parse_error) {
  // Dumping the message as JSON quotes and escapes it, so a quote or line break in it stays inside
  // the script's string literal.
  return "console.error(" + dump_json(json("JSON error: " + std::string(parse_error))) + ")";
}

}  // namespace mv::bridge
