// Cookie operations and the current URL on a real web view (needs a display).
#include <gtest/gtest.h>

#include "support/main_loop.hpp"

#include <gtk/gtk.h>

#include <ctime>

#include "webview/cookies.hpp"

namespace mv::webview {
namespace {

using mv::test::spin_until;

class CookiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
    g_object_unref(context);
  }
  void TearDown() override {
    if (view_) g_object_unref(view_);
  }

  std::vector<CookieData> list(const std::optional<std::string>& url = std::nullopt) {
    std::optional<CookiesResult> got;
    list_cookies(view_, url, [&](CookiesResult r) { got = std::move(r); });
    EXPECT_TRUE(spin_until([&] { return got.has_value(); }));
    if (!got || !*got) {
      ADD_FAILURE() << (got ? got->error() : "no answer");
      return {};
    }
    return **got;
  }

  void run(void (*op)(WebKitWebView*, const CookieData&, std::function<void(CookieResult)>), const CookieData& c) {
    std::optional<CookieResult> got;
    op(view_, c, [&](CookieResult r) { got = std::move(r); });
    ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
    EXPECT_TRUE(*got) << got->error();
  }

  WebKitWebView* view_ = nullptr;
};

TEST_F(CookiesTest, AddedCookieIsListedForItsSiteOnlyAndDeletedAgain) {
  CookieData session{.name = "session", .value = "abc", .domain = "game.example", .path = "/", .expires = std::nullopt};
  CookieData kept{.name = "prefs",
                  .value = "dark",
                  .domain = "game.example",
                  .path = "/play",
                  .expires = std::time(nullptr) + 3600,
                  .secure = false,
                  .http_only = true};
  run(add_cookie, session);
  run(add_cookie, kept);

  auto all = list();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(std::find(all.begin(), all.end(), session), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), kept), all.end());
  EXPECT_EQ(list("http://game.example/"), std::vector<CookieData>{session});
  EXPECT_EQ(list("http://game.example/play/now").size(), 2u);
  EXPECT_EQ(list("http://other.example/"), std::vector<CookieData>{});

  run(delete_cookie, session);
  EXPECT_EQ(list(), std::vector<CookieData>{kept});
}

TEST_F(CookiesTest, CurrentUrlFollowsTheLoad) {
  EXPECT_EQ(current_url(view_), std::nullopt);
  webkit_web_view_load_html(view_, "<p>x</p>", "http://game.example/start");
  EXPECT_EQ(current_url(view_), "http://game.example/start");
}

}  // namespace
}  // namespace mv::webview
