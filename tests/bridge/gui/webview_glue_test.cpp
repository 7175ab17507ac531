#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_handle.hpp"
#include "core/invoke_key.hpp"
#include "webview/page_bridge.hpp"
#include "webview/script_evaluation.hpp"

namespace {

using namespace mv;

// Spins the default main context until `done` or the time runs out.
template <typename Pred>
bool spin_until(Pred done, int seconds = 20) {
  gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

struct WebviewFixture : ::testing::Test {
  AppHandle app;
  std::shared_ptr<webview::PageBridge> bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;

  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto context = build_context();
    ASSERT_TRUE(context);
    app = std::make_shared<App>(std::move(*context), *generate_invoke_key(), LaunchEnvironment{});
    bridge = webview::PageBridge::install(app, {});
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    manager = webkit_user_content_manager_new();
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context", web_context, nullptr));
    g_object_unref(web_context);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    bridge->connect_script_messages(view, manager, "main");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_object_set_data_full(G_OBJECT(view), "webview_id", g_strdup("main"), g_free);
    bridge->add_user_scripts(manager, "main");
    bridge->attach_evaluation(view, "main");
    ASSERT_TRUE(bridge->register_schemes(webkit_web_view_get_context(view), view, "main"));
    gtk_widget_show_all(window);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    g_object_unref(manager);
  }

  std::string eval_json(const std::string& script) {
    std::optional<std::string> result;
    webview::evaluate_script(view, script, [&](std::string json) { result = std::move(json); });
    EXPECT_TRUE(spin_until([&] { return result.has_value(); }));
    return result.value_or("<no result>");
  }
  void load(const char* uri) {
    bool finished = false;
    gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                 }),
                                 &finished);
    webkit_web_view_load_uri(view, uri);
    EXPECT_TRUE(spin_until([&] { return finished; }));
    g_signal_handler_disconnect(view, id);
  }
};

TEST_F(WebviewFixture, ScriptEvaluatedBeforeTheFirstCommitRunsAfterIt) {
  bool early_callback = false;
  webview::evaluate_script(view,
                           "window.early = (window.early || 0) + 1; document.documentElement.dataset.early = 'yes'",
                           [&](std::string) { early_callback = true; });
  load("kestrel://localhost/test.html");
  EXPECT_EQ(eval_json("window.early"), "1");
  EXPECT_EQ(eval_json("document.title"), "\"Mournvale test page\"");
  EXPECT_EQ(eval_json("({a: [1, 'x']})"), "{\"a\":[1,\"x\"]}");
  EXPECT_EQ(eval_json("throw new Error('no')"), "");
  EXPECT_EQ(eval_json("undefined"), "");
  EXPECT_FALSE(early_callback);
}

}  // namespace
