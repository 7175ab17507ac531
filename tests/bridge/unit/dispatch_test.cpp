#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/dispatch.hpp"

namespace {

using namespace mv::bridge;

// The grants these tests call through: some granted to the local page of
// "main", one of them ("tray") a plugin that is never registered.
const std::vector<std::string> kGranted = {"plugin:app|version", "plugin:tray|set_title", "plugin:window|inner_size",
                                           "plugin:window|outer_size", "plugin:window|title"};

// The plugins these tests register, in no sorted order; "tray", granted
// above, is not among them.
const std::vector<std::string> kPlugins = {"window", "app", std::string(kChannelPlugin)};

const std::string kKey = "k3Y.k3Y.k3Y.k3Y.k3Y.";
const std::string kLocalUrl = "kestrel://localhost";
const std::string kRemoteUrl = "http://127.0.0.1:47801";

// Filled in by the respond callback. calls counts the answers, so a doubled one is noticed, and
// response stays empty when none came.
struct Answer {
  int calls = 0;
  std::string cmd;
  std::optional<InvokeResponse> response;
  std::uint32_t callback = 0, error = 0;
};

// The commands of the window plugin these tests call; the other plugins
// have none.
Plugin window_commands(std::string_view name) {
  Plugin p;
  if (name == "window")
    p.commands["title"] = [](Invocation call) {
      // The handler sees the bare command name without the plugin prefix, together with the one
      // grant that let the call through.
      EXPECT_EQ(call.command, "title");
      EXPECT_EQ(call.grants.size(), 1u);
      // The string is encoded as JSON, so the page receives it with its quotes. This first answer
      // settles the call, and the rejection after it must not reach the page.
      call.resolver.resolve_json("Mournvale Gaming");
      call.resolver.reject("second answer is ignored");
    };
  // Two kinds of throw: the exception's text is passed on in the answer, while the int thrown by
  // outer_size carries no text, so that answer ends at "failed".
  if (name == "window") p.commands["inner_size"] = [](Invocation) { throw std::runtime_error("no display"); };
  if (name == "window") p.commands["outer_size"] = [](Invocation) { throw 7; };
  return p;
}

struct DispatchFixture : ::testing::Test {
  // Declared before the dispatcher because the dispatcher's initializer uses it. Swapping the two
  // would pass on a pointer that is not yet constructed.
  std::shared_ptr<PluginStore> store = std::make_shared<PluginStore>();
  Dispatcher dispatcher{kKey, PermissionAuthority::for_local_page(kGranted), store, {}};

  // The dispatcher already exists when the plugins are registered and finds them through the
  // shared store. GoogleTest builds a new fixture for each test, so registration starts from an
  // empty store.
  DispatchFixture() { register_builtin_plugins(*store, {kPlugins, window_commands}); }

  // Sends one command and returns what was answered. The ids 11 and 22 differ so that swapping
  // them would show, and the window label serves as the webview label too. The callback writes to
  // a local by reference, which works because the handlers here answer before on_message returns.
  Answer call(const std::string& cmd, const std::string& url, const std::string& window = "main",
              const std::string& key = kKey) {
    Answer answer;
    InvokeRequest request{.cmd = cmd,
                          .callback = 11,
                          .error = 22,
                          .url = url,
                          .body = nlohmann::json::object(),
                          .headers = {},
                          .invoke_key = key};
    on_message(dispatcher, request, window, window,
               [&](const std::string& c, InvokeResponse r, std::uint32_t cb, std::uint32_t err) {
                 ++answer.calls;
                 answer.cmd = c;
                 answer.response = std::move(r);
                 answer.callback = cb;
                 answer.error = err;
               });
    return answer;
  }
};

// Gives the rejection text, or a marker in angle brackets that tells a silent call from one that
// was answered with something else. The comparison in a failed test then shows which of these
// happened.
std::string rejection(const Answer& a) {
  if (!a.response) return "<no answer>";
  const auto* failure = std::get_if<InvokeResponse::Failure>(&a.response->value);
  return failure && failure->value.is_string() ? failure->value.get<std::string>() : "<not a rejection>";
}

TEST_F(DispatchFixture, GrantedCommandReachesItsHandlerOnce) {
  auto a = call("plugin:window|title", kLocalUrl + "/index.html");
  // An ASSERT, because the response is dereferenced below. The count of one also shows that the
  // handler's second answer was dropped.
  ASSERT_EQ(a.calls, 1);
  EXPECT_EQ(a.cmd, "plugin:window|title");
  EXPECT_EQ(std::get<InvokeResponse::Json>(a.response->value).text, "\"Mournvale Gaming\"");
  EXPECT_EQ(a.callback, 11u);
  EXPECT_EQ(a.error, 22u);
}

// A handler that throws still answers the page, with an error.
TEST_F(DispatchFixture, ThrowingHandlerAnswersWithAnError) {
  auto a = call("plugin:window|inner_size", kLocalUrl);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(rejection(a), "Command inner_size failed: no display");
  auto b = call("plugin:window|outer_size", kLocalUrl);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(rejection(b), "Command outer_size failed");
}

TEST_F(DispatchFixture, Rejections) {
  // The message names the stage that refused the call. The tray command has a grant but no plugin;
  // "version" has grant and plugin but no handler; "nosuch" stops at the missing grant. "greet"
  // has no plugin prefix and, with no application manifest, passes the grant check from the local
  // page but not from a remote one. The channel plugin's fetch gets past that check even from the
  // remote page, without being in kGranted. The last row shows that the host is compared whole,
  // not as a prefix.
  struct Case {
    const char* cmd;
    std::string url;
    const char* window;
    const char* message;
  } cases[] = {
      {"plugin:window|set_title", kLocalUrl, "main", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|start_dragging", kRemoteUrl, "main", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:app|version", kRemoteUrl, "main", "Command plugin:app|version not allowed by ACL"},
      {"plugin:window|title", kLocalUrl, "second", "Command plugin:window|title not allowed by ACL"},
      {"plugin:tray|set_title", kLocalUrl, "main", "plugin tray not found"},
      {"plugin:app|version", kLocalUrl, "main", "Command version not found"},
      {"greet", kLocalUrl, "main", "Command greet not found"},
      {"greet", kRemoteUrl, "main", "Command greet not allowed by ACL"},
      {"plugin:nosuch|x", kLocalUrl, "main", "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:__KESTREL_CHANNEL__|fetch", kRemoteUrl, "main", "Command fetch not found"},
      {"plugin:window|title", "kestrel://localhost.evil/", "main", "Command plugin:window|title not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.url, c.window);
    EXPECT_EQ(a.calls, 1) << c.cmd;
    EXPECT_EQ(rejection(a), c.message) << c.cmd << " from " << c.url;
    // The error id goes back with a rejection as well, since the page needs it to settle its call.
    EXPECT_EQ(a.error, 22u);
  }
}

// A wrong key runs nothing and answers nothing; the transport ends the call.
// The call is noted for the page's one line, which never shows the expected
// key and carries no control characters.
TEST_F(DispatchFixture, WrongInvokeKeyRunsNothingAndIsNotedForThePagesLine) {
  std::vector<std::string> lines;
  // The sink collects the log's lines in memory so that their text and number can be checked.
  dispatcher.key_mismatches = std::make_shared<KeyMismatchLog>([&](const std::string& l) { lines.push_back(l); });
  Answer a;
  // The command, window and origin are the ones that succeed elsewhere, so the key alone decides
  // the outcome. It contains an escape character, which the expected line shows as "?" with the
  // printable rest unchanged.
  InvokeRequest request{.cmd = "plugin:window|title",
                        .callback = 11,
                        .error = 22,
                        .url = kLocalUrl,
                        .body = nlohmann::json::object(),
                        .headers = {},
                        .invoke_key = "wrong\x1b[2Jkey"};
  auto outcome = on_message(dispatcher, request, "main", "main",
                            [&](const std::string&, InvokeResponse, std::uint32_t, std::uint32_t) { ++a.calls; });
  EXPECT_EQ(outcome, CallOutcome::WrongKey);
  EXPECT_EQ(a.calls, 0);
  // A mismatch is held back at first. The line is written when page_left is called for the
  // window's label.
  EXPECT_TRUE(lines.empty());
  dispatcher.key_mismatches->page_left("main");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "__KESTREL_INVOKE_KEY__ mismatch: received wrong?[2Jkey");
  EXPECT_EQ(lines[0].find(kKey), std::string::npos);

  // The same request with the right key goes through, so an earlier mismatch does not block the
  // page's later calls.
  request.invoke_key = kKey;
  EXPECT_EQ(on_message(dispatcher, request, "main", "main",
                       [&](const std::string&, InvokeResponse, std::uint32_t, std::uint32_t) { ++a.calls; }),
            CallOutcome::Dispatched);
  EXPECT_EQ(a.calls, 1);
}

// kPlugins is not in alphabetical order, so a store that sorted its names would fail here.
TEST_F(DispatchFixture, PluginsAreRegisteredInTheFactorysOrder) { EXPECT_EQ(store->names(), kPlugins); }

// Each plugin is registered under the name the factory lists, whatever name
// its builder gives it, and the page scripts follow the registration order.
TEST(PluginRegistration, NamesAndPageScriptsFollowTheFactory) {
  PluginStore store;
  register_builtin_plugins(store, {{"zeta", "alpha", "mid"}, [](std::string_view name) {
                                     // "mid" gets an empty script. It still appears among the
                                     // names but adds no entry to the page scripts.
                                     std::string script = name == "mid" ? "" : "script of " + std::string(name);
                                     return Plugin{"another name", script, {{"run", [](Invocation) {}}}};
                                   }});
  EXPECT_EQ(store.names(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(store.page_scripts(), (std::vector<std::string>{"script of zeta", "script of alpha"}));
  ASSERT_TRUE(store.find("alpha"));
  EXPECT_TRUE(store.find("alpha")->commands.contains("run"));
  EXPECT_FALSE(store.find("another name"));
}

// Without a builder the listed plugins are still registered, with no
// commands and no page script.
TEST(PluginRegistration, WithoutABuilderThePluginsHaveNoCommands) {
  PluginStore store;
  // The empty braces stand where the builder would be.
  register_builtin_plugins(store, {{"app", "window"}, {}});
  EXPECT_EQ(store.names(), (std::vector<std::string>{"app", "window"}));
  for (const std::string& name : store.names()) {
    // Stops the test before the lookups below dereference a plugin that was not found.
    ASSERT_TRUE(store.find(name)) << name;
    EXPECT_TRUE(store.find(name)->commands.empty()) << name;
    EXPECT_TRUE(store.find(name)->page_script.empty()) << name;
  }
}

TEST(Dispatch, OriginKind) {
  std::pair<const char*, bool> cases[] = {
      {"kestrel://localhost", true},   {"kestrel://localhost/index.html", true},
      {"KESTREL://LOCALHOST/", true},  {"kestrel://localhost:9/", true},
      {"kestrel://otherhost/", false}, {"https://play.mournvale.com", false},
      {"http://localhost/", false},    {"ipc://localhost/", false},
  };
  for (auto [url, local] : cases) EXPECT_EQ(std::holds_alternative<LocalOrigin>(origin_of(url, {})), local) << url;
  // A scheme passed in the second argument counts as local here although the host is not
  // localhost. A remote origin keeps the full URL, including the path.
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(origin_of("app://anything/", {"app"})));
  EXPECT_EQ(std::get<RemoteOrigin>(origin_of("https://x.example/a", {})).url, "https://x.example/a");
}

}  // namespace
