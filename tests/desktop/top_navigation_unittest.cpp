/*
 * Runs top_navigation_allowed over a table of navigations, each with a destination, the page the
 * window shows and a referrer, while the game's and the client's origins stay fixed. A foreign
 * destination passes when no page is shown yet, or when the referrer is a web address on the shown
 * page's origin.
 */
#include <gtest/gtest.h>

#include "webview/logic/top_navigation.hpp"

namespace mv::webview {
namespace {

constexpr const char* kGame = "http://127.0.0.1:47801";
constexpr const char* kLocal = "kestrel://localhost";

TEST(TopNavigation, OnlyTheShownPageTakesTheWindowElsewhere) {
  struct Case {
    const char* name;
    const char* destination;
    const char* shown;
    // An empty string is a request without a referrer; the game's and the client's own pages still
    // pass with it.
    const char* referer;
    bool allowed;
  } cases[] = {
      {"the game's own page", "http://127.0.0.1:47801/lobby", "http://127.0.0.1:47801/", "", true},
      {"the client's own page", "kestrel://localhost/index.html", "http://127.0.0.1:47801/", "", true},
      {"the game to a sign-in", "https://id.example/login", "http://127.0.0.1:47801/", "http://127.0.0.1:47801/play",
       true},
      {"a frame of another origin", "http://127.0.0.2:47801/phish", "http://127.0.0.1:47801/",
       "http://127.0.0.2:47801/frame", false},
      {"a frame that sends no referrer", "http://127.0.0.2:47801/phish", "http://127.0.0.1:47801/", "", false},
      {"from the client's own page", "https://ads.example/", "kestrel://localhost/index.html", "https://ads.example/",
       false},
      {"a referrer that is no web address", "https://ads.example/", "http://127.0.0.1:47801/", "kestrel://localhost/",
       false},
      {"the sign-in's own pages", "https://id.example/next", "https://id.example/login", "https://id.example/login",
       true},
      {"the first page", "https://ads.example/", "", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(top_navigation_allowed(c.destination, c.shown, c.referer, kGame, kLocal), c.allowed) << c.name;
}

}  // namespace
}  // namespace mv::webview
