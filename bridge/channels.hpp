#pragma once
// Channels: a stream of messages, or one large answer, delivered to a callback
// the page registered. Small bodies are written into the delivering script;
// larger ones wait in the channel data cache until the page fetches them.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/responder.hpp"

namespace mv::bridge {

// A JSON text as it travels to the page.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};
using RawBytes = std::vector<unsigned char>;
// What a channel carries: JSON text or raw bytes.
using ChannelBody = std::variant<JsonText, RawBytes>;

// Raw bodies shorter than this travel inline.
inline constexpr std::size_t kRawInlineLimit = 1024;
// JSON texts up to this length travel inline.
inline constexpr std::size_t kJsonInlineMax = 8191;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelIdHeader = "Kestrel-Channel-Id";

// Bodies too large to travel inline, until the page fetches them. Every
// entry is removed by its fetch.
class ChannelDataCache {
 public:
  std::uint32_t store(ChannelBody body);
  std::optional<ChannelBody> take(std::uint32_t id);
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint32_t, ChannelBody> entries_;
};

// The process-wide cache.
ChannelDataCache& channel_data_cache();

// Reads a channel argument of the form "__CHANNEL__:" + decimal id.
std::expected<std::uint32_t, std::string> parse_channel_ref(std::string_view text);

// Reads an unsigned 32-bit decimal header value: visible ASCII or tabs, an
// optional leading "+". Shared by the channel-id and callback headers.
std::optional<std::uint32_t> parse_u32_header(std::string_view value);

// The script that hands `body` to the page callback `callback_id`: with an
// index for channel messages, without one for a callback channel's answer.
// Large bodies are stored in `cache` and the script fetches them.
std::string delivery_script(std::uint32_t callback_id, std::optional<std::uint32_t> index, const ChannelBody& body,
                            ChannelDataCache& cache);

// The script that tells the page callback the channel has ended.
std::string close_script(std::uint32_t callback_id, std::uint32_t index);

class Channel {
 public:
  Channel(std::uint32_t id, EvaluateScript evaluate, ChannelDataCache& cache = channel_data_cache())
      : id_(id), evaluate_(std::move(evaluate)), cache_(cache) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::uint32_t id() const { return id_; }
  void send(const ChannelBody& body);
  void send_json(std::string json_text) { send(JsonText{std::move(json_text)}); }
  void close();

 private:
  std::uint32_t id_;
  std::atomic<std::uint32_t> counter_{0};
  EvaluateScript evaluate_;
  ChannelDataCache& cache_;
};

// The one answer of a callback channel, without an index.
void send_to_callback(std::uint32_t callback_id, const ChannelBody& body, const EvaluateScript& evaluate,
                      ChannelDataCache& cache = channel_data_cache());

// Sends the answers of the fallback transport over callback channels.
class ChannelCallbacks final : public CallbackChannels {
 public:
  void send(const EvaluateScript& evaluate, std::uint32_t callback_id, Body body) override;
};

// The "fetch" command of the channel plugin: `channel_id` is the value of the
// "Kestrel-Channel-Id" header, if present. Removes and returns the body.
std::expected<ChannelBody, std::string> fetch_channel_data(std::optional<std::string_view> channel_id,
                                                           ChannelDataCache& cache = channel_data_cache());

}  // namespace mv::bridge
