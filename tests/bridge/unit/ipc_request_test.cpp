#include <gtest/gtest.h>

#include "bridge/ipc_request.hpp"
#include "bridge/ipc_transport.hpp"

namespace {

using namespace mv::bridge;

// The local page of "main" may call the app plugin's version command.
const std::vector<std::string> kGranted = {"plugin:app|version"};

// Copies by range, not as a C string, so NUL bytes in a body survive and comparisons cover its
// full length.
std::string text(const std::vector<unsigned char>& body) { return {body.begin(), body.end()}; }

// Baseline that passes the parser's checks. The path decodes to plugin:app|version, since %3A is a
// colon and %7C a bar, and this must match the entry in kGranted. The key abc must equal the one
// the dispatchers below are built with, or their tests would end as key failures. The two ids sit
// at edges of the number parser: a leading plus, and the largest 32-bit value.
SchemeRequest valid_request() {
  return SchemeRequest{
      .method = "POST",
      .uri = "ipc://localhost/plugin%3Aapp%7Cversion",
      .headers = {{"Content-Type", "application/json"},
                  {"kestrel-invoke-key", "abc"},
                  {"Origin", "kestrel://localhost"},
                  {"Kestrel-Callback", "+17"},
                  {"Kestrel-Error", "4294967295"},
                  {"X-Extra", "1"}},
      .body = to_body(R"({"a":[1,2]})"),
      .read_body = {},
  };
}

// Erases each header of that name, ignoring case, before adding the new value. Without the erase,
// the baseline's lower-case kestrel-invoke-key would stay beside a new Kestrel-Invoke-Key and the
// request would carry both. With nullopt the header is only removed. A replaced header moves to
// the end of the list.
void set_header(SchemeRequest& r, const std::string& name, std::optional<std::string> value) {
  std::erase_if(r.headers, [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
  if (value) r.headers.emplace_back(name, *value);
}

TEST(IpcRequest, ParsesAValidCall) {
  auto call = parse_ipc_request(valid_request());
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->cmd, "plugin:app|version");
  EXPECT_EQ(call->invoke_key, "abc");
  EXPECT_EQ(call->url, "kestrel://localhost");
  // The plus sign of "+17" is accepted and leaves no trace in the number.
  EXPECT_EQ(call->callback, 17u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json::parse(R"({"a":[1,2]})"));
  // The lookup ignores case, and headers the parser itself has no use for stay available on the
  // call.
  EXPECT_EQ(find_header(call->headers, "x-extra"), "1");
}

// The content type decides which alternative of the body variant is filled, so std::get with the
// wrong type would throw here.
TEST(IpcRequest, BodyByContentType) {
  auto r = valid_request();
  // An empty body declared as JSON counts as an empty object, although empty text is not valid
  // JSON by itself.
  r.body.clear();
  EXPECT_EQ(std::get<nlohmann::json>(parse_ipc_request(r)->body), nlohmann::json::object());

  // These bytes are no JSON text, so they can only come back unchanged if the parser leaves them
  // raw. That must happen for octet-stream in either letter case and when the content type is
  // absent.
  r.body = {0, 1, 255};
  for (std::optional<std::string> type :
       {std::optional<std::string>("application/octet-stream"), std::optional<std::string>(),
        std::optional<std::string>("Application/Octet-Stream")}) {
    set_header(r, "Content-Type", type);
    auto call = parse_ipc_request(r);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(std::get<std::vector<unsigned char>>(call->body), r.body);
  }
  // A parameter after the semicolon does not change the choice of JSON.
  set_header(r, "Content-Type", "application/json; charset=utf-8");
  r.body = to_body("[true]");
  EXPECT_EQ(std::get<nlohmann::json>(parse_ipc_request(r)->body), nlohmann::json::parse("[true]"));
}

// Bodies the shared JSON reader refuses are answered with status 500 and
// the reader's message, like any body that does not parse.
TEST(IpcScheme, HostileJsonBodiesAreAnswered) {
  // The key fits the baseline request and the grant covers its command, which leaves the body as
  // the only thing that can fail.
  Dispatcher dispatcher{"abc", PermissionAuthority::for_local_page(kGranted), std::make_shared<PluginStore>(), {}};
  // The NUL case needs the explicit length 4: built from the bare literal, the string would end at
  // 123, which is valid JSON. The last case opens 200000 arrays, far past the 128 levels named in
  // its message; a reader that recursed once per level without a limit could exhaust the stack.
  const std::pair<std::string, std::string> cases[] = {
      {"[1e9999]", "number overflow parsing '1e9999'"},
      {"[-1e+9999]", "number overflow parsing '-1e+9999'"},
      {"[123123e100000]", "number overflow parsing '123123e100000'"},
      {std::string("123\0", 4), "unexpected NUL byte"},
      {std::string(200'000, '[') + std::string(200'000, ']'), "nested deeper than 128 levels"},
  };
  for (const auto& [body, message] : cases) {
    auto r = valid_request();
    r.body = to_body(body);
    std::optional<SchemeResponse> out;
    // The response arrives through the callback, and nothing waits for it, so the handler has to
    // call back before it returns for the assertion below to hold.
    handle_ipc_scheme_request(dispatcher, r, CallSource{"main", "main"}, [&](SchemeResponse resp) { out = resp; });
    ASSERT_TRUE(out) << message;
    EXPECT_EQ(out->status, 500);
    // Searches for the message inside the body instead of comparing the whole, so the reader may
    // put other text around it.
    EXPECT_NE(text(out->body).find(message), std::string::npos) << text(out->body);
  }
}

// The body is read only when the call can reach a command with it: a remote
// origin without a grant for the command, a wrong key and the channel fetch
// get their answers without it. A wrong key, whatever the origin, ends the
// request at once as a failed load that carries nothing (no answer).
TEST(IpcScheme, BodyIsReadOnlyForCallsThatUseIt) {
  Dispatcher dispatcher{"abc", PermissionAuthority::for_local_page(kGranted), std::make_shared<PluginStore>(), {}};
  // One request and its outcome: read says whether read_body must be called, and answer is the
  // exact response body, or nullopt where the load must fail without one.
  struct Case {
    const char* origin;
    const char* uri;
    const char* key;
    bool read;
    std::optional<std::string> answer;
  };
  // The grant is for the local page only, so the remote origin is refused even for
  // plugin:app|version. In the last two rows the origin and command are permitted, and the body is
  // read once whether or not the key is right; the wrong key still ends in a failed load.
  const Case cases[] = {
      {"http://127.0.0.1:47801", "ipc://localhost/plugin%3Aapp%7Cversion", "abc", false,
       "\"Command plugin:app|version not allowed by ACL\""},
      {"http://127.0.0.1:47801", "ipc://localhost/my_command", "abc", false,
       "\"Command my_command not allowed by ACL\""},
      {"http://127.0.0.1:47801", "ipc://localhost/plugin%3A__KESTREL_CHANNEL__%7Cfetch", "abc", false,
       "\"plugin __KESTREL_CHANNEL__ not found\""},
      {"http://127.0.0.1:47801", "ipc://localhost/plugin%3Aapp%7Cversion", "wrong", false, std::nullopt},
      {"kestrel://localhost", "ipc://localhost/plugin%3Aapp%7Cversion", "abc", true, "\"plugin app not found\""},
      {"kestrel://localhost", "ipc://localhost/plugin%3Aapp%7Cversion", "wrong", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = valid_request();
    r.uri = c.uri;
    set_header(r, "Origin", c.origin);
    set_header(r, "Kestrel-Invoke-Key", c.key);
    int reads = 0;
    // Counts how often the handler asks for the body. The lambda holds a reference to reads, so
    // the request must not be used after this pass of the loop.
    r.read_body = [&] {
      ++reads;
      return to_body("{}");
    };
    std::optional<SchemeResponse> out;
    handle_ipc_scheme_request(dispatcher, r, CallSource{"main", "main"}, [&](SchemeResponse resp) { out = resp; });
    EXPECT_EQ(reads, c.read ? 1 : 0) << c.origin << " " << c.uri;
    ASSERT_TRUE(out.has_value()) << c.uri;
    EXPECT_EQ(out->network_failure, !c.answer) << c.origin << " " << c.key;
    if (c.answer) {
      EXPECT_EQ(text(out->body), *c.answer) << c.uri;
    } else {
      EXPECT_TRUE(out->headers.empty());
      EXPECT_TRUE(out->body.empty());
    }
  }
}

// Each case breaks one more thing than the checks before it tolerate, so
// the table also fixes the order in which the checks run.
TEST(IpcRequest, FailureMessagesInOrder) {
  using Edit = std::function<void(SchemeRequest&)>;
  // Makes an edit to be applied later. The name and value are captured by copy because the
  // parameters are gone when the loop runs the edit; references would dangle.
  auto header = [](std::string name, std::optional<std::string> value) -> Edit {
    return [=](SchemeRequest& r) { set_header(r, name, value); };
  };
  struct Case {
    std::vector<Edit> edits;
    std::string message;
  };
  const auto no_key = header("Kestrel-Invoke-Key", std::nullopt);
  // In the first row both the content type and the key are bad, and the content type is reported,
  // so it is checked first. Key, origin, callback id, error id and body follow in the same way.
  // The error id rows carry an unclosed brace as body, which shows that the ids are checked before
  // the JSON is parsed. A newline after the 1 makes the value unreadable as text, while a tab is
  // readable text but no number.
  std::vector<Case> cases = {
      {{header("Content-Type", "not a type"), no_key}, "unknown content type"},
      {{header("Content-Type", "application/json\x01"), no_key}, "unknown content type"},
      {{no_key, header("Origin", std::nullopt)}, "missing Kestrel-Invoke-Key header"},
      {{header("Kestrel-Invoke-Key", "ab\x7f"), header("Origin", std::nullopt)},
       "Kestrel invoke key header value must be a string"},
      {{header("Origin", std::nullopt), header("Kestrel-Callback", std::nullopt)}, "missing Origin header"},
      {{header("Origin", "kestrel://localhost\xc3\xa9"), header("Kestrel-Callback", std::nullopt)},
       "Origin header value must be a string"},
      {{header("Origin", "null"), header("Kestrel-Callback", std::nullopt)}, "Origin header is not a valid URL"},
      {{header("Kestrel-Callback", std::nullopt), header("Kestrel-Error", std::nullopt)},
       "missing Kestrel-Callback header"},
      {{header("Kestrel-Callback", "1\n"), header("Kestrel-Error", std::nullopt)},
       "Kestrel callback header value must be a string"},
      {{header("Kestrel-Callback", "4294967296"), header("Kestrel-Error", std::nullopt)},
       "Kestrel callback header value must be a numeric string"},
      {{header("Kestrel-Callback", "-1")}, "Kestrel callback header value must be a numeric string"},
      {{header("Kestrel-Callback", "1\t")}, "Kestrel callback header value must be a numeric string"},
      {{header("Kestrel-Error", std::nullopt), [](SchemeRequest& r) { r.body = to_body("{"); }},
       "missing Kestrel-Error header"},
      {{header("Kestrel-Error", "\x01"), [](SchemeRequest& r) { r.body = to_body("{"); }},
       "Kestrel error header value must be a string"},
      {{header("Kestrel-Error", "+"), [](SchemeRequest& r) { r.body = to_body("{"); }},
       "Kestrel error header value must be a numeric string"},
      {{header("Content-Type", "text/plain")}, "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    // Each row edits a fresh baseline, so faults do not add up from one row to the next.
    auto r = valid_request();
    for (const auto& e : c.edits) e(r);
    auto call = parse_ipc_request(r);
    ASSERT_FALSE(call) << c.message;
    EXPECT_EQ(call.error(), c.message);
  }
  auto r = valid_request();
  // The text stops after the colon, so JSON parsing fails. Only the start of the message is
  // compared, as the rest is the JSON library's own wording.
  r.body = to_body("{\"a\":");
  auto call = parse_ipc_request(r);
  ASSERT_FALSE(call);
  EXPECT_TRUE(call.error().starts_with("[json.exception.parse_error.101]")) << call.error();
}

// Appends the shared pair last because header lists are compared in order: the headers special to
// an answer come first, then these two.
Headers cors(Headers h) {
  h.emplace_back("Access-Control-Allow-Origin", "*");
  h.emplace_back("Access-Control-Expose-Headers", "Kestrel-Response");
  return h;
}

TEST(IpcScheme, MethodsWebviewAndParseFailures) {
  Dispatcher dispatcher{"abc", PermissionAuthority::for_local_page(kGranted), std::make_shared<PluginStore>(), {}};
  CallSource main{"main", "main"};
  // Takes the request by value, so the caller's r keeps exactly the edits made to it between
  // calls. The result is nullopt if the handler did not call back before returning.
  auto answer = [&](SchemeRequest r, std::optional<CallSource> source) {
    std::optional<SchemeResponse> out;
    handle_ipc_scheme_request(dispatcher, r, source, [&](SchemeResponse resp) { out = std::move(resp); });
    return out;
  };
  auto r = valid_request();
  // Browsers send OPTIONS as a preflight before a cross-origin POST with custom headers, so it is
  // answered without dispatching the call.
  r.method = "OPTIONS";
  auto options = answer(r, main);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->status, 200);
  EXPECT_EQ(options->headers, cors({{"Access-Control-Allow-Headers", "*"}}));
  EXPECT_TRUE(options->body.empty());

  // The method is compared with regard to case: "post" is refused just like GET.
  for (const char* method : {"GET", "PUT", "post"}) {
    r.method = method;
    auto other = answer(r, main);
    EXPECT_EQ(other->status, 405);
    EXPECT_EQ(other->headers, cors({{"Content-Type", "text/plain"}}));
    EXPECT_EQ(text(other->body), "only POST and OPTIONS are allowed");
  }

  // The loop left r.method at "post"; without this reset the next answer would be about the
  // method.
  r.method = "POST";
  auto gone = answer(r, std::nullopt);
  EXPECT_EQ(gone->status, 500);
  EXPECT_EQ(text(gone->body), "failed to acquire webview reference");

  // A missing key is a parse failure with a readable 500 answer, unlike a wrong key, which ends as
  // a failed load.
  set_header(r, "Kestrel-Invoke-Key", std::nullopt);
  auto bad = answer(r, main);
  EXPECT_EQ(bad->status, 500);
  EXPECT_EQ(bad->headers, cors({{"Content-Type", "text/plain"}}));
  EXPECT_EQ(text(bad->body), "missing Kestrel-Invoke-Key header");

  // A dispatched call: the app plugin is not registered in this store.
  auto dispatched = answer(valid_request(), main);
  // A call that was dispatched has status 200 even when it fails. The page learns of the failure
  // from Kestrel-Response, and the body is a JSON string, quotes included.
  EXPECT_EQ(dispatched->status, 200);
  EXPECT_EQ(dispatched->headers, cors({{"Kestrel-Response", "error"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(text(dispatched->body), "\"plugin app not found\"");
}

TEST(IpcScheme, InvokeResponses) {
  // The JSON library reads a list of one name and value pair as an object, hence {"v":"0.1.5"}
  // below and not a nested array.
  auto ok = ipc_invoke_response(InvokeResponse::json({{"v", "0.1.5"}}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers, cors({{"Kestrel-Response", "ok"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(text(ok.body), R"({"v":"0.1.5"})");
  auto raw = ipc_invoke_response(InvokeResponse::raw({1, 2, 3}));
  EXPECT_EQ(raw.headers, cors({{"Kestrel-Response", "ok"}, {"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(raw.body, (std::vector<unsigned char>{1, 2, 3}));
}

TEST(IpcRequest, U32) {
  // The accepted form is one optional plus and then decimal digits, with nothing before or after.
  // A value of 4294967296 is one past the range and gives nullopt where plain 32-bit arithmetic
  // would wrap to 0. Leading zeros do not switch to octal, so 007 is 7.
  std::pair<const char*, std::optional<std::uint32_t>> cases[] = {{"0", 0u},
                                                                  {"+0", 0u},
                                                                  {"4294967295", 4294967295u},
                                                                  {"4294967296", std::nullopt},
                                                                  {"", std::nullopt},
                                                                  {"+", std::nullopt},
                                                                  {"++1", std::nullopt},
                                                                  {" 1", std::nullopt},
                                                                  {"1 ", std::nullopt},
                                                                  {"0x10", std::nullopt},
                                                                  {"007", 7u}};
  for (auto [in, out] : cases) EXPECT_EQ(parse_u32(in), out) << in;
}

}  // namespace

namespace {

// The web view glue drops request headers that fail these checks before the
// handlers see the request.
TEST(SchemeMessage, HeaderChecks) {
  using namespace mv::bridge;
  // A name needs at least one character, and spaces, colons and bytes above 127 are refused.
  std::pair<const char*, bool> names[] = {{"Kestrel-Callback", true}, {"x_y.z~!", true}, {"", false},
                                          {"Bad Name", false},        {"a:b", false},    {"\xc3\xa9", false}};
  for (auto [name, ok] : names) EXPECT_EQ(is_header_name(name), ok) << name;
  // Values are looser than names: empty text, tabs and bytes above 127 pass. CR and LF must fail
  // because they would end the header line early. The NUL case needs its length of 3, or it would
  // shrink to "n" and pass.
  std::pair<std::string, bool> values[] = {
      {"text\twith tab", true}, {"caf\xc3\xa9", true},          {"", true}, {"a\rb", false}, {"a\nb", false},
      {"del\x7f", false},       {std::string("n\0l", 3), false}};
  for (const auto& [value, ok] : values) EXPECT_EQ(is_header_field_value(value), ok) << value;
  // Stricter than the field value check above: the same accented word passes there and fails here,
  // while tab and space pass in both.
  EXPECT_TRUE(is_visible_header_text("abc\t~ "));
  EXPECT_FALSE(is_visible_header_text("caf\xc3\xa9"));
}

}  // namespace
