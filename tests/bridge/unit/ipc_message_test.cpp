/*
 * Covers the text messages a page sends: how they are parsed into a request, which ones are
 * refused and with what words, and what the transport then evaluates in the page. Most cases take
 * one valid message and change a single part, so the error can be traced to that part. The
 * transport test replaces the webview with a lambda that collects the scripts. Handlers are not
 * needed, since its calls end in a rejection.
 */
#include <gtest/gtest.h>

#include "bridge/ipc_message.hpp"
#include "bridge/ipc_transport.hpp"
#include "bridge/responder.hpp"

namespace {

using namespace mv::bridge;

// The local page of "main" may call the app plugin's version command.
const std::vector<std::string> kGranted = {"plugin:app|version"};

// The error id is 4294967295, the largest 32-bit unsigned value, so the refusal case with
// 4294967296 is the first one out of range.
const std::string kValid =
    R"({"cmd":"plugin:app|version","callback":1,"error":4294967295,"payload":{"x":[1,{"y":null}]},)"
    R"("options":{"headers":{"A":"b"},"customProtocolIpcBlocked":true},"__KESTREL_INVOKE_KEY__":"key"})";

TEST(IpcMessage, ParsesTheSixMembers) {
  auto m = parse_ipc_message(kValid);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->request.cmd, "plugin:app|version");
  EXPECT_EQ(m->request.callback, 1u);
  EXPECT_EQ(m->request.error, 4294967295u);
  // Compared as parsed JSON and not as text, so spacing or member order would make no difference.
  EXPECT_EQ(std::get<nlohmann::json>(m->request.body), nlohmann::json::parse(R"({"x":[1,{"y":null}]})"));
  EXPECT_EQ(m->request.headers, (Headers{{"A", "b"}}));
  EXPECT_TRUE(m->custom_protocol_ipc_blocked);
  EXPECT_EQ(m->request.invoke_key, "key");
}

TEST(IpcMessage, Refusals) {
  // Replaces the first occurrence of a fragment in the valid message. If kValid changes and the
  // fragment is no longer there, find gives npos and std::string::replace throws, so a stale case
  // cannot pass unnoticed.
  auto replace = [](std::string from, std::string to) {
    std::string s = kValid;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Duplicate members are refused at both levels: "callback" at the top and "headers" inside the
  // options. Ids must fit an unsigned 32-bit number, which rules out -1 as well as 4294967296.
  std::pair<std::string, std::string> cases[] = {
      {replace(R"("cmd":"plugin:app|version",)", ""), "missing field `cmd`"},
      {replace(R"("callback":1,)", R"("callback":1,"callback":2,)"), "duplicate field `callback`"},
      {replace(R"("customProtocolIpcBlocked":true)", R"("customProtocolIpcBlocked":true,"headers":{})"),
       "duplicate field `headers`"},
      {replace(R"("cmd")", R"("extra":1,"cmd")"), "unknown field `extra`"},
      {replace(R"("callback":1)", R"("callback":-1)"), "invalid value for `callback`: expected u32"},
      {replace(R"("error":4294967295)", R"("error":4294967296)"), "invalid value for `error`: expected u32"},
      {replace(R"(,"customProtocolIpcBlocked":true)", ""), "missing field `customProtocolIpcBlocked`"},
      {replace(R"("key")", "7"), "invalid type for `__KESTREL_INVOKE_KEY__`: expected a string"},
      {"[1]", "invalid type: expected an IPC message object"},
  };
  for (const auto& [text, message] : cases) {
    auto m = parse_ipc_message(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), message);
  }
  // Text that is not complete JSON fails in the reader, before the member checks. Just the start
  // of the error is compared, as the rest is the library's wording.
  auto broken = parse_ipc_message("{\"cmd\":");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("[json.exception.parse_error.101]")) << broken.error();
}

TEST(IpcMessage, TransportDropsMessagesWithoutPageUrlAndReportsParseErrors) {
  // The store stays empty, so a call that passes the grant check ends in "plugin app not found".
  // That message is the sign that dispatch was reached.
  Dispatcher dispatcher{"key", PermissionAuthority::for_local_page(kGranted), std::make_shared<PluginStore>(), {}};
  std::vector<std::string> scripts;
  EvaluateScript evaluate = [&](std::string s) { scripts.push_back(std::move(s)); };
  CallSource main{"main", "main"};

  // None of these three has a usable page URL, and none leads to a script. The third is not JSON
  // either, yet no parse error is reported, which shows that the URL is checked first.
  handle_ipc_script_message(dispatcher, kValid, std::nullopt, main, evaluate, nullptr);
  handle_ipc_script_message(dispatcher, kValid, std::string("no url"), main, evaluate, nullptr);
  handle_ipc_script_message(dispatcher, "not json", std::string(""), main, evaluate, nullptr);
  EXPECT_TRUE(scripts.empty());

  // With a valid URL the parse error goes to the page's console. No callback can be addressed,
  // because the ids are part of the message that failed to parse.
  handle_ipc_script_message(dispatcher, "{\"cmd\":1", std::string("kestrel://localhost/"), main, evaluate, nullptr);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("console.error(\"JSON error: [json.exception.parse_error.101]")) << scripts[0];

  // The local page calls an unregistered plugin it has a grant for.
  handle_ipc_script_message(dispatcher, kValid, std::string("kestrel://localhost/"), main, evaluate, nullptr);
  ASSERT_EQ(scripts.size(), 2u);
  // The rejection runs the error id, not the callback id 1. It has to be printed as unsigned: as a
  // signed 32-bit number it would read -1 and match nothing the page knows.
  EXPECT_EQ(scripts[1], "window.__KESTREL_INTERNALS__.runCallback(4294967295, \"plugin app not found\")");

  // The remote site is refused.
  handle_ipc_script_message(dispatcher, kValid, std::string("http://127.0.0.1:47801/"), main, evaluate, nullptr);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[2],
            "window.__KESTREL_INTERNALS__.runCallback(4294967295, \"Command plugin:app|version not allowed by ACL\")");
}

}  // namespace

namespace {

// Payloads the shared JSON reader refuses: each message is refused with the
// reader's text, which the transport reports on the page's console.
TEST(IpcMessage, HostilePayloadsAreRefusedByTheReader) {
  // Puts the given text in place of the payload and leaves the rest of the message valid, so a
  // refusal comes from the payload.
  auto with_payload = [](const std::string& payload) {
    std::string s = kValid;
    const std::string from = R"({"x":[1,{"y":null}]})";
    return s.replace(s.find(from), from.size(), payload);
  };
  // The message object is itself one level, so 127 nested arrays reach the limit of 128 and are
  // accepted, while 128 arrays make 129 and are refused. The 200,000 brackets are never closed,
  // but the depth is what gets reported. The NUL case passes a length of 5, since a plain C string
  // would end at its first byte.
  const std::pair<std::string, std::string> cases[] = {
      {with_payload("[1e9999]"), "number overflow parsing '1e9999'"},
      {with_payload("[-1e+9999]"), "number overflow parsing '-1e+9999'"},
      {with_payload("[123123e100000]"), "number overflow parsing '123123e100000'"},
      {with_payload(std::string(127, '[') + std::string(127, ']')), ""},
      {with_payload(std::string(128, '[') + std::string(128, ']')), "nested deeper than 128 levels"},
      {with_payload(std::string(200'000, '[')), "nested deeper than 128 levels"},
      {kValid + std::string("\0junk", 5), "unexpected NUL byte"},
  };
  for (const auto& [text, message] : cases) {
    auto m = parse_ipc_message(text);
    // An empty expected text marks a case that must parse.
    if (message.empty()) {
      EXPECT_TRUE(m) << m.error();
      continue;
    }
    ASSERT_FALSE(m) << message;
    // Searched for within the error, because the reader may put its own text around it.
    EXPECT_NE(m.error().find(message), std::string::npos) << m.error();
  }
}

}  // namespace
