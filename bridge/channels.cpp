/*
 * Turns a message for the page into a JavaScript line that calls runCallback with a callback id. A
 * small body is written into the script itself. A larger one is stored in a ChannelDataCache under
 * a fresh id, and the script invokes a fetch command with that id in a header, which
 * fetch_channel_data answers by taking the entry out. Channel numbers its messages and its end
 * mark from one counter, while send_to_callback sends a body without an index.
 */
#include "bridge/channels.hpp"

#include <charconv>

#include "bridge/dispatch.hpp"
#include "bridge/ipc_request.hpp"

namespace mv::bridge {
namespace {

constexpr std::string_view kRunCallback = "window.__KESTREL_INTERNALS__.runCallback(";

std::string byte_array(const RawBytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

// The two limits differ at the edge: raw bytes of exactly kRawInlineLimit go through the cache,
// JSON of exactly kJsonInlineMax still travels inline.
bool travels_inline(const ChannelBody& body) {
  if (const auto* raw = std::get_if<RawBytes>(&body)) return raw->size() < kRawInlineLimit;
  return std::get<JsonText>(body).text.size() <= kJsonInlineMax;
}

// The page-side value of an inline body.
std::string inline_value(const ChannelBody& body) {
  // Bytes 1 and 255 become new Uint8Array([1,255]).buffer, so the callback gets an ArrayBuffer.
  if (const auto* raw = std::get_if<RawBytes>(&body)) return "new Uint8Array(" + byte_array(*raw) + ").buffer";
  return std::get<JsonText>(body).text;
}

std::string with_index(const std::string& value, std::optional<std::uint32_t> index) {
  if (!index) return value;
  return "{ message: " + value + ", index: " + std::to_string(*index) + " }";
}

}  // namespace

std::uint32_t ChannelDataCache::store(ChannelBody body) {
  std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  // Ids wrap after 2^32 stores; an entry still held under a reused id is replaced.
  entries_.insert_or_assign(id, std::move(body));
  return id;
}

// Removes the entry as it hands it over, so a second take of the same id finds nothing.
std::optional<ChannelBody> ChannelDataCache::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  ChannelBody body = std::move(it->second);
  entries_.erase(it);
  return body;
}

std::size_t ChannelDataCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ChannelDataCache& channel_data_cache() {
  static ChannelDataCache cache;
  return cache;
}

std::optional<std::uint32_t> parse_u32_header(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
  return parse_u32(value);
}

std::expected<std::uint32_t, std::string> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::unexpected("invalid channel string");
  std::string_view digits = text.substr(kChannelPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first character that is no digit, so "12x" fails on the end check and
  // 4294967296 on the range error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::unexpected("invalid channel ID");
  return id;
}

std::string delivery_script(std::uint32_t callback_id, std::optional<std::uint32_t> index, const ChannelBody& body,
                            ChannelDataCache& cache) {
  std::string id = std::to_string(callback_id);
  // Callback 7 with index 0 and the JSON text true gives runCallback(7, { message: true, index: 0
  // }).
  if (travels_inline(body)) return std::string(kRunCallback) + id + ", " + with_index(inline_value(body), index) + ")";
  std::uint32_t data_id = cache.store(body);
  return "window.__KESTREL_INTERNALS__.invoke('" + std::string(kChannelFetchCommand) + "', null, { headers: { '" +
         std::string(kChannelIdHeader) + "': '" + std::to_string(data_id) + "' } }).then((response) => { " +
         std::string(kRunCallback) + id + ", " + with_index("response", index) + ") }).catch(console.error)";
}

std::string close_script(std::uint32_t callback_id, std::uint32_t index) {
  return std::string(kRunCallback) + std::to_string(callback_id) + ", { end: true, index: " + std::to_string(index) +
         " })";
}

void Channel::send(const ChannelBody& body) {
  // A body fetched through the cache can reach the callback after a later inline one; the index
  // keeps the order of sending.
  std::uint32_t index = counter_.fetch_add(1);
  evaluate_(delivery_script(id_, index, body, cache_));
}

// The end mark takes the next index, so it has its own place after the messages already numbered.
void Channel::close() { evaluate_(close_script(id_, counter_.fetch_add(1))); }

void send_to_callback(std::uint32_t callback_id, const ChannelBody& body, const EvaluateScript& evaluate,
                      ChannelDataCache& cache) {
  evaluate(delivery_script(callback_id, std::nullopt, body, cache));
}

void ChannelCallbacks::send(const EvaluateScript& evaluate, std::uint32_t callback_id, Body body) {
  if (auto* json = std::get_if<InvokeResponse::Json>(&body))
    send_to_callback(callback_id, JsonText{std::move(json->text)}, evaluate);
  else
    send_to_callback(callback_id, RawBytes(std::move(std::get<InvokeResponse::Raw>(body).bytes)), evaluate);
}

std::expected<ChannelBody, std::string> fetch_channel_data(std::optional<std::string_view> channel_id,
                                                           ChannelDataCache& cache) {
  // An absent header and one that does not parse give the same error.
  std::optional<std::uint32_t> id = channel_id ? parse_u32_header(*channel_id) : std::nullopt;
  if (!id) return std::unexpected("missing channel id header");
  auto body = cache.take(*id);
  if (!body) return std::unexpected("data not found");
  return std::move(*body);
}

}  // namespace mv::bridge
