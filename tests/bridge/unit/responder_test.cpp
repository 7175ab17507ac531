/*
 * Checks how an answer gets back to the page, either as a script to evaluate or over a callback
 * channel. The first test fixes the script text and the size at which it switches to JSON.parse.
 * The responder tests then record both routes and compare which one was taken, and the last test
 * shows that copies of a resolver share one answer.
 */
#include <gtest/gtest.h>

#include "bridge/dispatch.hpp"
#include "bridge/responder.hpp"

namespace {

using namespace mv::bridge;

// Brackets and quotes take 4 bytes, so n - 4 letters make n in all. A value of n below 4 would
// wrap around.
std::string array_of_size(std::size_t n) {
  std::string s = "[\"";
  s += std::string(n - 4, 'a');
  s += "\"]";
  return s;
}

TEST(CallbackScript, JsonParseThreshold) {
  // The limit is inclusive: 10240 bytes are still written as a literal, and one more byte switches
  // to JSON.parse.
  std::string at = array_of_size(10240);
  std::string above = array_of_size(10241);
  ASSERT_EQ(at.size(), 10240u);
  ASSERT_EQ(above.size(), 10241u);
  EXPECT_EQ(format_callback_argument(at), at);
  EXPECT_EQ(format_callback_argument(above), "JSON.parse('" + above + "')");
  // Size alone is not enough: a plain string stays a literal at 20002 bytes.
  std::string long_string = "\"" + std::string(20000, 'a') + "\"";
  EXPECT_EQ(format_callback_argument(long_string), long_string);

  // The spaces push the object over the limit. Within the single-quoted script string each
  // backslash is doubled and each single quote gets a backslash; double quotes stay as they are.
  std::string quoted = "{\"k\":\"it's a \\\"q\\\" \\\\ \"," + std::string(10240, ' ') + "}";
  std::string escaped = "{\"k\":\"it\\'s a \\\\\"q\\\\\" \\\\\\\\ \"," + std::string(10240, ' ') + "}";
  EXPECT_EQ(format_callback_argument(quoted), "JSON.parse('" + escaped + "')");
  EXPECT_EQ(callback_script(7, "null"), "window.__KESTREL_INTERNALS__.runCallback(7, null)");
}

// Records sends without using the evaluator it is given, so a channel answer leaves no script
// behind.
struct FakeChannels : CallbackChannels {
  std::vector<std::pair<std::uint32_t, Body>> sent;
  void send(const EvaluateScript&, std::uint32_t id, Body body) override { sent.emplace_back(id, std::move(body)); }
};

struct FallbackCase {
  std::string cmd;
  bool blocked;
  InvokeResponse response;
  std::string script;  // empty: sent over a callback channel
};

TEST(FallbackResponder, ChoosesChannelOrScript) {
  // Id 1 receives results and id 2 failures. Objects, arrays and raw bytes take the channel unless
  // it is blocked or the command is the channel fetch itself; then raw bytes become a list of
  // numbers such as [1,255]. Failures, strings and numbers go as script.
  std::vector<FallbackCase> cases = {
      {"plugin:app|name", false, InvokeResponse::reject("nope"),
       "window.__KESTREL_INTERNALS__.runCallback(2, \"nope\")"},
      {"plugin:app|name", false, InvokeResponse::json({{"a", 1}}), ""},
      {"plugin:app|name", false, InvokeResponse::json({1}), ""},
      {"plugin:app|name", false, InvokeResponse::json("Mournvale"),
       "window.__KESTREL_INTERNALS__.runCallback(1, \"Mournvale\")"},
      {"plugin:app|name", false, InvokeResponse::json(5), "window.__KESTREL_INTERNALS__.runCallback(1, 5)"},
      {"plugin:app|name", true, InvokeResponse::json({{"a", 1}}),
       "window.__KESTREL_INTERNALS__.runCallback(1, {\"a\":1})"},
      {std::string(kChannelFetchCommand), false, InvokeResponse::json({{"a", 1}}),
       "window.__KESTREL_INTERNALS__.runCallback(1, {\"a\":1})"},
      {"plugin:app|name", false, InvokeResponse::raw({1, 2}), ""},
      {"plugin:app|name", true, InvokeResponse::raw({1, 255}), "window.__KESTREL_INTERNALS__.runCallback(1, [1,255])"},
      {std::string(kChannelFetchCommand), false, InvokeResponse::raw({}),
       "window.__KESTREL_INTERNALS__.runCallback(1, [])"},
  };
  for (auto& c : cases) {
    std::vector<std::string> scripts;
    auto channels = std::make_shared<FakeChannels>();
    auto responder = fallback_responder([&](std::string s) { scripts.push_back(std::move(s)); }, channels, c.blocked);
    responder(c.cmd, c.response, 1, 2);
    if (c.script.empty()) {
      EXPECT_TRUE(scripts.empty()) << c.cmd;
      ASSERT_EQ(channels->sent.size(), 1u);
      EXPECT_EQ(channels->sent[0].first, 1u);
    } else {
      EXPECT_TRUE(channels->sent.empty()) << c.script;
      EXPECT_EQ(scripts, std::vector<std::string>{c.script});
    }
  }
}

TEST(FallbackResponder, LargeBlockedAnswersUseJsonParse) {
  std::vector<std::string> scripts;
  // With the channel blocked the responder is given no channel object, so both answers have to go
  // out as scripts.
  auto responder = fallback_responder([&](std::string s) { scripts.push_back(std::move(s)); }, nullptr, true);
  nlohmann::json big = nlohmann::json::array({std::string(10237, 'x')});  // ["xxx…"] is 10241 bytes
  ASSERT_EQ(big.dump().size(), 10241u);
  responder("plugin:app|name", InvokeResponse::json(big), 3, 4);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "window.__KESTREL_INTERNALS__.runCallback(3, JSON.parse('" + big.dump() + "'))");

  nlohmann::json failure = nlohmann::json::array({std::string(10237, 'y')});
  responder("plugin:app|name", InvokeResponse{InvokeResponse::Failure{failure}}, 3, 4);
  EXPECT_EQ(scripts[1], "window.__KESTREL_INTERNALS__.runCallback(4, JSON.parse('" + failure.dump() + "'))");
}

TEST(InvokeResolver, AnswersOnceFromAnyCopy) {
  int calls = 0;
  InvokeResolver resolver([&](const std::string&, InvokeResponse, std::uint32_t, std::uint32_t) { ++calls; }, "c", 1,
                          2);
  // The copy answers first, and the later reject on the original must be ignored, which leaves the
  // count at 1.
  InvokeResolver copy = resolver;
  copy.resolve_json(1);
  resolver.reject("late");
  EXPECT_EQ(calls, 1);
}

}  // namespace
