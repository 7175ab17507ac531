/*
 * Drives a real WebKitGTK view through the bridge and checks script evaluation and custom URI
 * schemes from the page's side. The fixture builds a fresh app, web context and view labelled
 * "main" for each test. The scheme tests add a scheme to that context, load the local page, start
 * an async script in it, and poll a window property until the script has stored its result.
 * Waiting goes through spin_until, because WebKit delivers its callbacks from the GTK main loop.
 */
#include <gtest/gtest.h>

#include "support/main_loop.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_handle.hpp"
#include "core/invoke_key.hpp"
#include "webview/page_bridge.hpp"
#include "webview/script_evaluation.hpp"
#include "webview/uri_scheme_glue.hpp"
#include "webview/view_label.hpp"
#include "webview/webview.hpp"

namespace {

using namespace mv;

using mv::test::spin_until;

struct WebviewFixture : ::testing::Test {
  AppHandle app;
  std::shared_ptr<webview::PageBridge> bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
  std::unique_ptr<webview::WebviewRecord> record;

  // Leaving SetUp through the skip or a failed ASSERT keeps the test body from running, so the
  // tests can use view and bridge without checking them. The label "main" is repeated in each
  // bridge call and has to stay the same in all of them.
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto context = build_context();
    ASSERT_TRUE(context);
    app = std::make_shared<App>(std::move(*context), *generate_invoke_key(), LaunchEnvironment{});
    bridge = webview::PageBridge::install(app, {});
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    manager = webkit_user_content_manager_new();
    // URI schemes are registered on the web context. A new context per test keeps "echotest" and
    // "oddtest" out of the other tests, and an ephemeral one writes no site data to disk.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context", web_context, nullptr));
    // The view took its own reference when it was constructed, so the local one is released here.
    // The manager's reference is kept in the fixture and released in TearDown.
    g_object_unref(web_context);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    record = std::make_unique<webview::WebviewRecord>(view);
    bridge->connect_script_messages(view, manager, "main");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webview::set_view_label(view, "main");
    bridge->add_user_scripts(manager, "main");
    bridge->attach_evaluation(view, "main");
    ASSERT_TRUE(bridge->register_schemes(webkit_web_view_get_context(view), view, "main"));
    gtk_widget_show_all(window);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    record.reset();
    g_object_unref(manager);
  }

  // Turns the asynchronous evaluation into a call that returns its JSON text. The optional
  // separates "not answered yet" from an empty answer, which is a real result here: a script that
  // throws or yields undefined gives "".
  std::string eval_json(const std::string& script) {
    std::optional<std::string> result;
    webview::evaluate_script(view, script, [&](std::string json) { result = std::move(json); });
    EXPECT_TRUE(spin_until([&] { return result.has_value(); }));
    return result.value_or("<no result>");
  }
  void load(const char* uri) {
    bool finished = false;
    // Connected before the load starts, so the finish event cannot be missed. The unary plus turns
    // the lambda into the plain function pointer that G_CALLBACK casts. WebKit also signals
    // FINISHED after a failed load, so this wait shows that the load ended, not that it succeeded.
    gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                 }),
                                 &finished);
    webkit_web_view_load_uri(view, uri);
    EXPECT_TRUE(spin_until([&] { return finished; }));
    // The handler holds the address of a local variable, so it must be gone before this function
    // returns.
    g_signal_handler_disconnect(view, id);
  }
};

TEST_F(WebviewFixture, ScriptEvaluatedBeforeTheFirstCommitRunsAfterIt) {
  // The script adds one to window.early, so "1" afterwards means it ran exactly once in the loaded
  // document; a second run would give "2". Its callback is expected to stay silent, even after
  // several later evaluations have answered.
  bool early_callback = false;
  webview::evaluate_script(view,
                           "window.early = (window.early || 0) + 1; document.documentElement.dataset.early = 'yes'",
                           [&](std::string) { early_callback = true; });
  load("kestrel://localhost/test.html");
  EXPECT_EQ(eval_json("window.early"), "1");
  EXPECT_EQ(eval_json("document.title"), "\"Mournvale test page\"");
  // The parentheses make the braces an object literal instead of a block.
  EXPECT_EQ(eval_json("({a: [1, 'x']})"), "{\"a\":[1,\"x\"]}");
  EXPECT_EQ(eval_json("throw new Error('no')"), "");
  EXPECT_EQ(eval_json("undefined"), "");
  EXPECT_FALSE(early_callback);
}

TEST_F(WebviewFixture, SchemeRequestBodiesArriveWholeAndAnswersComeBackWhole) {
  std::vector<int> received;  // the body sizes the handler saw
  ASSERT_TRUE(webview::register_uri_scheme(
      webkit_web_view_get_context(view), "echotest",
      [&received](const std::string&, const bridge::SchemeRequest& request, bridge::SchemeResponder respond) {
        bridge::SchemeResponse r;
        r.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
        // The body is taken into the response here because the answering thread can outlive this
        // handler's request reference.
        r.body = bridge::body_of(request);
        received.push_back(static_cast<int>(r.body.size()));
        // Answered from another thread, as command handlers may answer.
        std::thread([respond = std::move(respond), r = std::move(r)]() mutable { respond(std::move(r)); }).detach();
      }));
  // The script below ends in ", 0", so eval_json gets its answer at once while the async part goes
  // on. In the byte pattern the i * 7 part repeats after 256 bytes, and i >> 11 shifts it after
  // 2048: byte 0 is 0, byte 2048 is (14336 + 1) & 255 = 1.
  load("kestrel://localhost/test.html");
  // Sizes around the glue's first read and beyond any single read; each
  // byte depends on its position, so a lost, repeated or moved part shows.
  eval_json(R"((async () => {
    const out = [];
    for (const n of [0, 1, 16384, 16385, (1 << 20) + 3]) {
      const body = new Uint8Array(n);
      for (let i = 0; i < n; i++) body[i] = (i * 7 + (i >> 11)) & 255;
      const back = new Uint8Array(await (await fetch('echotest://localhost/', { method: 'POST', body })).arrayBuffer());
      let same = back.length === n;
      for (let i = 0; same && i < n; i++) same = back[i] === body[i];
      out.push(same ? n : -1);
    }
    window.echoResult = out;
  })(), 0)");
  std::string result;
  // Until the script stores its array, "|| null" yields the text "null". The predicate itself
  // spins the loop inside eval_json, and it leaves the last answer in result for the check below.
  ASSERT_TRUE(spin_until([&] { return (result = eval_json("window.echoResult || null")) != "null"; }, std::chrono::seconds(60)));
  EXPECT_EQ(result, "[0,1,16384,16385,1048579]");
  // The page awaits one fetch before starting the next, so the sizes arrive in list order. A
  // request handled twice would show as an extra entry.
  EXPECT_EQ(received, (std::vector<int>{0, 1, 16384, 16385, 1048579}));
}

// A handler that throws, or that lets its responder go without answering,
// still finishes the request: the page's fetch fails instead of waiting for
// ever. A handler that answers twice is finished once.
TEST_F(WebviewFixture, EveryRequestIsFinishedOnceWhateverItsHandlerDoes) {
  ASSERT_TRUE(webview::register_uri_scheme(
      webkit_web_view_get_context(view), "oddtest",
      [](const std::string&, const bridge::SchemeRequest& request, bridge::SchemeResponder respond) {
        bridge::SchemeResponse r;
        r.headers = {{"Access-Control-Allow-Origin", "*"}};
        if (request.uri.ends_with("/throws")) throw std::runtime_error("handler failed");
        // Returning destroys the by-value responder unanswered.
        if (request.uri.ends_with("/drops")) return;
        if (request.uri.ends_with("/later")) {
          std::thread([respond = std::move(respond)] {}).detach();  // dropped on another thread
          return;
        }
        r.body = {'o', 'k'};
        respond(r);
        // The body changes between the two answers, so the page would read "no" if the second one
        // replaced the first.
        r.body = {'n', 'o'};
        respond(r);
      }));
  load("kestrel://localhost/test.html");
  eval_json(R"((async () => {
    const out = [];
    for (const path of ['throws', 'drops', 'later', 'twice']) {
      try { out.push(path + ' ' + await (await fetch('oddtest://localhost/' + path)).text()); }
      catch (e) { out.push(path + ' ' + e.name); }
    }
    window.oddResult = out;
  })(), 0)");
  std::string result;
  ASSERT_TRUE(spin_until([&] { return (result = eval_json("window.oddResult || null")) != "null"; }, std::chrono::seconds(60)));
  // fetch rejects with a TypeError when the request fails at network level, which is how the three
  // unanswered requests appear to the page.
  EXPECT_EQ(result, R"(["throws TypeError","drops TypeError","later TypeError","twice ok"])");
}

}  // namespace
