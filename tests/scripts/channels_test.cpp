/*
 * Checks the scripts that deliver channel messages to a webview and the cache that holds large
 * bodies until they are fetched. A small body is written straight into the runCallback call; a
 * large one goes into the ChannelDataCache, and the script fetches it by id instead. The cache
 * gives each body out once. Channel adds the running index to each message, and parse_channel_ref
 * reads the text form of a channel id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/channels.hpp"

namespace mv::bridge {
namespace {

// The two quotes count towards n, so 4 gives "xx" in quotes. n must be at least 2, since n - 2 is
// unsigned and would wrap.
std::string json_of_size(std::size_t n) {
  // A JSON string literal of exactly n bytes.
  return "\"" + std::string(n - 2, 'x') + "\"";
}

struct ThresholdCase {
  const char* name;
  ChannelBody body;
  bool inline_expected;
};

class DeliveryThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(DeliveryThreshold, InlineOrCached) {
  ChannelDataCache cache;
  const auto& c = GetParam();
  std::string script = delivery_script(7, 3, c.body, cache);
  if (c.inline_expected) {
    EXPECT_EQ(cache.size(), 0u);
    // Only the two ends are compared because the body between them can be thousands of characters
    // long; the failure output is cut to 80 for the same reason.
    EXPECT_TRUE(script.starts_with("window.__KESTREL_INTERNALS__.runCallback(7, { message: ")) << script.substr(0, 80);
    EXPECT_TRUE(script.ends_with(", index: 3 })"));
  } else {
    // A fresh cache hands out id 0 first, which is why the header in the script and the take below
    // both use 0.
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(script,
              "window.__KESTREL_INTERNALS__.invoke('plugin:__KESTREL_CHANNEL__|fetch', null, { headers: { "
              "'Kestrel-Channel-Id': '0' } }).then((response) => { window.__KESTREL_INTERNALS__.runCallback(7, "
              "{ message: response, index: 3 }) }).catch(console.error)");
    auto stored = cache.take(0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, c.body);
  }
}

// Each pair of rows straddles a limit: JSON is cached from 8192 bytes and raw data from 1024. Raw
// bytes grow when written inline as decimals: 1023 bytes of 0xab (171) take 3069 digits and 1022
// commas, 4091 characters.
INSTANTIATE_TEST_SUITE_P(Sizes, DeliveryThreshold,
                         testing::Values(ThresholdCase{"json_8191_inline", JsonText{json_of_size(8191)}, true},
                                         ThresholdCase{"json_8192_cached", JsonText{json_of_size(8192)}, false},
                                         ThresholdCase{"raw_1023_inline", RawBytes(1023, 0xab), true},
                                         ThresholdCase{"raw_1024_cached", RawBytes(1024, 0xab), false}),
                         [](const auto& info) { return info.param.name; });

TEST(DeliveryScript, InlineTexts) {
  ChannelDataCache cache;
  EXPECT_EQ(delivery_script(5, 0, JsonText{R"({"a":1})"}, cache),
            R"(window.__KESTREL_INTERNALS__.runCallback(5, { message: {"a":1}, index: 0 }))");
  EXPECT_EQ(delivery_script(5, 2, RawBytes{0, 7, 255}, cache),
            "window.__KESTREL_INTERNALS__.runCallback(5, { message: new Uint8Array([0,7,255]).buffer, index: 2 })");
  // A callback channel's answer carries no index.
  EXPECT_EQ(delivery_script(9, std::nullopt, JsonText{"[1,2]"}, cache),
            "window.__KESTREL_INTERNALS__.runCallback(9, [1,2])");
  EXPECT_EQ(delivery_script(9, std::nullopt, RawBytes{1}, cache),
            "window.__KESTREL_INTERNALS__.runCallback(9, new Uint8Array([1]).buffer)");
  // 2000 raw bytes are over the limit, so this takes the cached route. With no index the response
  // is passed on bare, not wrapped in an object with message and index.
  std::string cached = delivery_script(9, std::nullopt, RawBytes(2000, 1), cache);
  EXPECT_NE(cached.find(".then((response) => { window.__KESTREL_INTERNALS__.runCallback(9, response) })"),
            std::string::npos)
      << cached;
}

TEST(Channel, CountsMessagesAndCloses) {
  ChannelDataCache cache;
  std::vector<std::string> scripts;
  Channel channel(
      11, [&](std::string s) { scripts.push_back(std::move(s)); }, cache);
  channel.send_json("1");
  channel.send(RawBytes{2});
  channel.close();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "window.__KESTREL_INTERNALS__.runCallback(11, { message: 1, index: 0 })");
  EXPECT_NE(scripts[1].find("index: 1 }"), std::string::npos);
  // Closing uses up an index of its own: after messages 0 and 1 the end marker carries 2.
  EXPECT_EQ(scripts[2], "window.__KESTREL_INTERNALS__.runCallback(11, { end: true, index: 2 })");
}

TEST(FetchChannelData, TakesOnceThenDataNotFound) {
  ChannelDataCache cache;
  std::uint32_t first = cache.store(JsonText{"1"});
  std::uint32_t second = cache.store(RawBytes{1, 2});
  EXPECT_NE(first, second);
  auto got = fetch_channel_data(std::to_string(second), cache);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ChannelBody(RawBytes{1, 2}));
  EXPECT_EQ(fetch_channel_data(std::to_string(second), cache).error(), "data not found");
  // Taking the second body left the first in place, and a leading plus sign is accepted in the id.
  EXPECT_TRUE(fetch_channel_data("+" + std::to_string(first), cache));
}

TEST(FetchChannelData, HeaderMustBeU32) {
  ChannelDataCache cache;
  // An absent header, an empty one, a sign or stray character, and 4294967296, one past the
  // largest 32-bit value, all get the same answer.
  for (std::optional<std::string_view> header :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""}, std::optional<std::string_view>{"x1"},
        std::optional<std::string_view>{"-1"}, std::optional<std::string_view>{"4294967296"},
        std::optional<std::string_view>{"1\x01"}, std::optional<std::string_view>{"1 "}})
    EXPECT_EQ(fetch_channel_data(header, cache).error(), "missing channel id header");
  // The largest 32-bit value is a valid id, so this gets as far as the cache and fails there with
  // the other message.
  EXPECT_EQ(fetch_channel_data("4294967295", cache).error(), "data not found");
}

// A wrong prefix and a wrong number are reported differently. With the prefix intact, an empty
// number, trailing characters and a value of 2^32 all count as an invalid ID.
TEST(ParseChannelRef, AcceptsIdsAndNamesBothFailures) {
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:42").value(), 42u);
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:4294967295").value(), 4294967295u);
  EXPECT_EQ(parse_channel_ref("CHANNEL:42").error(), "invalid channel string");
  EXPECT_EQ(parse_channel_ref("").error(), "invalid channel string");
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:").error(), "invalid channel ID");
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:4x").error(), "invalid channel ID");
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:4294967296").error(), "invalid channel ID");
}

}  // namespace
}  // namespace mv::bridge
