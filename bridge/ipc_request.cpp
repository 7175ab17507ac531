/*
 * Translates between the messages of the `ipc` scheme and calls. On the way in, the head step
 * takes the command from the path and the ids, key and origin from headers, and the body step
 * decodes the bytes according to the content type the head step recorded; parse_ipc_request runs
 * both in that order, so a bad header is reported before a bad body. On the way out, each kind of
 * answer becomes a response with the same CORS headers added.
 */
#include "bridge/ipc_request.hpp"

#include <charconv>

#include <glib.h>

#include "bridge/media_type.hpp"
#include "bridge/text_decoding.hpp"
#include "core/json_reader.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kTextPlain = "text/plain";

// A header that must be present and readable as text; `what` names it in
// the two messages ("Kestrel invoke key", "Origin").
std::expected<std::string, std::string> text_header(const Headers& headers, std::string_view name,
                                                    std::string_view what) {
  auto value = find_header(headers, name);
  if (!value) return std::unexpected("missing " + std::string(name) + " header");
  if (!is_visible_header_text(*value)) return std::unexpected(std::string(what) + " header value must be a string");
  return std::string(*value);
}

std::expected<std::uint32_t, std::string> id_header(const Headers& headers, std::string_view name,
                                                    std::string_view what) {
  auto text = text_header(headers, name, what);
  if (!text) return std::unexpected(text.error());
  auto id = parse_u32(*text);
  if (!id) return std::unexpected(std::string(what) + " header value must be a numeric string");
  return *id;
}

bool is_absolute_url(const std::string& text) { return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr); }

// The command name: the path without its leading "/", percent-decoded.
std::string command_of(std::string_view uri) {
  std::string text(uri);
  // The encoded flag leaves escapes in place so that decoding happens once, below:
  // "/plugin%3Aapp%7Cversion" becomes "plugin:app|version". A URI that does not parse gives an
  // empty command.
  g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  std::string_view path = parsed ? g_uri_get_path(parsed) : "";
  if (path.starts_with('/')) path.remove_prefix(1);
  return percent_decode_lossy(path);
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // from_chars takes no plus sign, so one is dropped here: "+7" gives 7, while "+" alone and "++7"
  // give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow such as 4294967296 sets ec; trailing text such as the "a" of "12a" leaves `end` short
  // of the text's end.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<IpcRequestHead, std::string> parse_ipc_request_head(const SchemeRequest& request) {
  IpcRequestHead head;
  InvokeRequest& out = head.call;
  out.cmd = command_of(request.uri);

  auto type_text = find_header(request.headers, "Content-Type");
  // An absent header counts as bytes; a header that is there but cannot be parsed is an error.
  std::optional<MediaType> type = type_text ? parse_media_type(*type_text) : MediaType{std::string(kOctetStream)};
  if (!type) return std::unexpected("unknown content type");
  head.type = std::move(*type);
  // Kept as the page sent it, for the message about an unsupported type in parse_ipc_body.
  head.type_text = std::string(type_text.value_or(kOctetStream));

  auto key = text_header(request.headers, kInvokeKeyHeader, "Kestrel invoke key");
  if (!key) return std::unexpected(key.error());
  out.invoke_key = std::move(*key);

  auto origin = text_header(request.headers, "Origin", "Origin");
  if (!origin) return std::unexpected(origin.error());
  if (!is_absolute_url(*origin)) return std::unexpected("Origin header is not a valid URL");
  out.url = std::move(*origin);

  auto callback = id_header(request.headers, kCallbackHeader, "Kestrel callback");
  if (!callback) return std::unexpected(callback.error());
  out.callback = *callback;
  auto error = id_header(request.headers, kErrorHeader, "Kestrel error");
  if (!error) return std::unexpected(error.error());
  out.error = *error;
  out.headers = request.headers;
  return head;
}

std::expected<InvokeBody, std::string> parse_ipc_body(const IpcRequestHead& head, std::vector<unsigned char> body) {
  if (head.type.essence == kOctetStream) return InvokeBody{std::move(body)};
  if (head.type.essence == kJson) {
    // An empty text is not valid JSON, so a call without arguments is given an empty object
    // instead of a parse error.
    if (body.empty()) return InvokeBody{nlohmann::json::object()};
    auto value = parse_json<nlohmann::json>(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!value) return std::unexpected(std::move(value.error()));
    return InvokeBody{std::move(*value)};
  }
  return std::unexpected("content type " + head.type_text + " is not implemented");
}

std::expected<InvokeRequest, std::string> parse_ipc_request(const SchemeRequest& request) {
  auto head = parse_ipc_request_head(request);
  if (!head) return std::unexpected(head.error());
  auto body = parse_ipc_body(*head, body_of(request));
  if (!body) return std::unexpected(body.error());
  head->call.body = std::move(*body);
  // A member of a local is not moved implicitly on return; without std::move the call and its body
  // would be copied.
  return std::move(head->call);
}

void add_ipc_cors_headers(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Script from another origin can read this header only when it is exposed, and it is what tells
  // success from failure.
  response.headers.emplace_back("Access-Control-Expose-Headers", kResponseHeader);
}

SchemeResponse ipc_preflight_response() {
  // The wildcard lets the preflight pass for the call's own headers, such as Kestrel-Callback.
  SchemeResponse r{.status = 200, .headers = {{"Access-Control-Allow-Headers", "*"}}, .body = {}};
  add_ipc_cors_headers(r);
  return r;
}

SchemeResponse ipc_method_not_allowed_response() {
  SchemeResponse r{.status = 405,
                   .headers = {{"Content-Type", std::string(kTextPlain)}},
                   .body = to_body("only POST and OPTIONS are allowed")};
  add_ipc_cors_headers(r);
  return r;
}

SchemeResponse ipc_error_response(std::string_view message) {
  SchemeResponse r{.status = 500, .headers = {{"Content-Type", std::string(kTextPlain)}}, .body = to_body(message)};
  add_ipc_cors_headers(r);
  return r;
}

// The status is left at its default for failures as well; the Kestrel-Response header carries the
// outcome. A rejection is sent as JSON, so the message no arrives as "no", quotes included.
SchemeResponse ipc_invoke_response(InvokeResponse response) {
  SchemeResponse r;
  if (const auto* json = std::get_if<InvokeResponse::Json>(&response.value)) {
    r.headers = {{std::string(kResponseHeader), "ok"}, {"Content-Type", std::string(kJson)}};
    r.body = to_body(json->text);
  } else if (auto* raw = std::get_if<InvokeResponse::Raw>(&response.value)) {
    r.headers = {{std::string(kResponseHeader), "ok"}, {"Content-Type", std::string(kOctetStream)}};
    r.body = std::move(raw->bytes);
  } else {
    r.headers = {{std::string(kResponseHeader), "error"}, {"Content-Type", std::string(kJson)}};
    r.body = to_body(dump_json(std::get<InvokeResponse::Failure>(response.value).value));
  }
  add_ipc_cors_headers(r);
  return r;
}

}  // namespace mv::bridge
