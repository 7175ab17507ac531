/*
 * Checks how the player's answers to permission requests are keyed, stored as text and applied. A
 * URL is first reduced to its origin; answers are remembered per origin and kind, written out one
 * per line, and parsed back. The stored answers then settle a later request, or leave it to be
 * asked. The last test covers the wording shown for the requested kinds.
 */
#include <gtest/gtest.h>

#include "webview/logic/permission_store.hpp"

namespace mv::webview {
namespace {

using K = PermissionKind;

TEST(WebOrigin, SchemeHostAndOnlyAPortThatIsNotTheDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://play.mournvale.com/", "https://play.mournvale.com"},
      {"https://Play.Mournvale.COM:443/arena?x=1#y", "https://play.mournvale.com"},
      {"http://127.0.0.1:47801/", "http://127.0.0.1:47801"},
      {"http://localhost:80/", "http://localhost"},
      {"https://play.mournvale.com:8443/", "https://play.mournvale.com:8443"},
      {"kestrel://localhost/index.html", nullptr},
      {"file:///home/player/game.html", nullptr},
      {"data:text/html,hi", nullptr},
      {"about:blank", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& [url, expected] : cases) {
    auto origin = web_origin(url);
    if (expected) {
      EXPECT_EQ(origin, std::optional<std::string>(expected)) << url;
    } else {
      EXPECT_FALSE(origin) << url;
    }
  }
  EXPECT_EQ(url_host("https://play.mournvale.com/"), "play.mournvale.com");
}

TEST(PermissionAnswers, FileTextReadsBackAsWritten) {
  PermissionAnswers answers;
  answers.remember("https://play.mournvale.com", K::Microphone, true);
  answers.remember("https://play.mournvale.com", K::ClipboardRead, false);
  answers.remember("http://127.0.0.1:47801", K::Camera, true);
  answers.remember("http://127.0.0.1:47801", K::Camera, false);  // the later answer wins
  const std::string text = answers.text();
  EXPECT_TRUE(text.starts_with("# "));
  EXPECT_NE(text.find("https://play.mournvale.com microphone allow\n"), std::string::npos);
  EXPECT_NE(text.find("https://play.mournvale.com clipboard-read deny\n"), std::string::npos);
  EXPECT_NE(text.find("http://127.0.0.1:47801 camera deny\n"), std::string::npos);
  auto read = PermissionAnswers::parse(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->find("https://play.mournvale.com", K::Microphone), true);
  EXPECT_EQ(read->find("https://play.mournvale.com", K::ClipboardRead), false);
  EXPECT_EQ(read->find("http://127.0.0.1:47801", K::Camera), false);
  // A kind never answered reads as nullopt, distinct from a remembered refusal, which is false.
  EXPECT_EQ(read->find("https://play.mournvale.com", K::Camera), std::nullopt);
  // Writing the parsed answers again must give the same text, so loading and saving leaves a file
  // unchanged.
  EXPECT_EQ(read->text(), text);
}

TEST(PermissionAnswers, DamagedTextGivesItsFirstFaultAndNoAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.com microphone allow\ngarbage\n", "line 2: expected origin, kind and answer"},
      {"https://a.com speaker allow\n", "line 1: unknown kind \"speaker\""},
      {"https://a.com microphone maybe\n", "line 1: unknown answer \"maybe\""},
      {"https://a.com/path microphone allow\n", "line 1: not an origin \"https://a.com/path\""},
      {"file:///x microphone allow\n", "line 1: not an origin \"file:///x\""},
      {"https://a.com microphone allow extra\n", "line 1: expected origin, kind and answer"},
  };
  for (const auto& [text, fault] : cases) {
    auto read = PermissionAnswers::parse(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), fault) << text;
  }
  // The length is passed because a plain C string would end at the NUL: 30 characters, the NUL and
  // the newline make 32.
  auto nul = PermissionAnswers::parse(std::string_view("https://a.com microphone allow\0\n", 32));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "line 1: NUL byte");
  // Comments, blank lines and a missing final newline are fine.
  auto fine = PermissionAnswers::parse("# mine\n\n  \nhttps://a.com camera allow");
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->find("https://a.com", K::Camera), true);
  EXPECT_TRUE(PermissionAnswers::parse("")->empty());
}

// A refusal outweighs everything: microphone allowed with clipboard refused gives Deny. Without
// one, a single unanswered kind is enough for Ask, as with microphone and camera. An empty list of
// kinds gives Ask, not Allow, although no kind in it is missing an answer.
TEST(PermissionAnswers, VerdictNeedsEveryKindAllowedAndOneRefusalRefuses) {
  PermissionAnswers answers;
  const std::string game = "https://play.mournvale.com";
  answers.remember(game, K::Microphone, true);
  answers.remember(game, K::ClipboardRead, false);
  struct Case {
    std::string origin;
    std::vector<K> kinds;
    Verdict expected;
  } cases[] = {
      {game, {K::Microphone}, Verdict::Allow},
      {game, {K::Microphone, K::Camera}, Verdict::Ask},
      {game, {K::Camera}, Verdict::Ask},
      {game, {K::ClipboardRead}, Verdict::Deny},
      {game, {K::Microphone, K::ClipboardRead}, Verdict::Deny},
      {"https://other.example", {K::Microphone}, Verdict::Ask},
      {game, {}, Verdict::Ask},
  };
  for (const auto& c : cases) EXPECT_EQ(remembered_verdict(answers, c.origin, c.kinds), c.expected);
}

// Microphone and camera share one verb and are joined by "and"; the clipboard has a verb of its
// own.
TEST(PermissionAnswers, WhatARequestWantsInWords) {
  EXPECT_EQ(wants_text({K::Microphone}), "use your microphone");
  EXPECT_EQ(wants_text({K::Camera}), "use your camera");
  EXPECT_EQ(wants_text({K::Microphone, K::Camera}), "use your microphone and camera");
  EXPECT_EQ(wants_text({K::ClipboardRead}), "read your clipboard");
}

}  // namespace
}  // namespace mv::webview
