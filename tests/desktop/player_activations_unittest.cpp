#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/logic/player_activations.hpp"

namespace mv::webview {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
const std::string kGame = "http://127.0.0.1:47801";
const std::string kAd = "http://127.0.0.2:47801";

TEST(DownloadInitiator, FromTheBlobOrTheReferer) {
  struct Case {
    const char* uri;
    const char* referer;
    std::optional<std::string> expected;
  } cases[] = {
      {"blob:http://127.0.0.2:47801/5f2c-11", "", kAd},
      {"blob:http://127.0.0.1:47801/5f2c-11", "http://127.0.0.2:47801/frame", kGame},
      {"http://cdn.example/save.json", "http://127.0.0.1:47801/play?x=1", kGame},
      {"https://cdn.example/save.json", "HTTPS://Ads.Example:443/x", "https://ads.example"},
      {"data:application/json,{}", "", std::nullopt},
      {"https://cdn.example/save.json", "", std::nullopt},
      {"blob:null/5f2c", "", std::nullopt},
      {"blob:kestrel://localhost/5f2c", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(download_initiator(c.uri, c.referer), c.expected) << c.uri;
}

TEST(PlayerActivations, EachClickSavesOneDownloadWithoutAQuestion) {
  PlayerActivations input;
  std::int64_t now = 100 * kSecond;
  // Ten clicks, each followed by its download; and ten clicks whose
  // downloads all arrive after the last click.
  for (int i = 0; i < 10; ++i) {
    input.activated(now += kSecond / 10);
    EXPECT_EQ(input.decide_download(kGame, kGame, now + 1), DownloadVerdict::Save) << i;
  }
  for (int i = 0; i < 10; ++i) input.activated(now += kSecond / 100);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Save) << i;
  // One more without a click: the free one of the session; then the question.
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Save);
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Ask);
}

TEST(PlayerActivations, WithoutAClickOneDownloadPerSessionRenewedByTheNextActivation) {
  PlayerActivations input;
  std::int64_t now = 100 * kSecond;
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Save);
  // Page loads do not renew it: the ledger lives with the view.
  for (int load = 0; load < 30; ++load)
    EXPECT_EQ(input.decide_download(kGame, kGame, now += kSecond), DownloadVerdict::Ask);
  EXPECT_EQ(input.decide_download(std::nullopt, kGame, now), DownloadVerdict::Ask);
  // An activation that has gone stale still renews the free one.
  input.activated(now);
  now += PlayerActivations::kDownloadWindowUs + 1;
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Save);
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Ask);
}

TEST(PlayerActivations, AFrameOfAnotherOriginNeedsAClickInsideIt) {
  PlayerActivations input;
  std::int64_t now = 100 * kSecond;
  // Without any click: refused, not asked, and the game's free one stays.
  EXPECT_EQ(input.decide_download(kAd, kGame, now), DownloadVerdict::Refuse);
  // A click in the game is the game's.
  input.activated(now);
  input.landed_in(kGame);
  EXPECT_EQ(input.decide_download(kAd, kGame, now), DownloadVerdict::Refuse);
  EXPECT_EQ(input.decide_download(kGame, kGame, now), DownloadVerdict::Save);
  // A click inside the frame lets one of its downloads through, not two,
  // and not one of the game's.
  input.activated(now);
  input.landed_in(kAd);
  EXPECT_EQ(input.decide_download(kAd, kGame, now), DownloadVerdict::Save);
  EXPECT_EQ(input.decide_download(kAd, kGame, now), DownloadVerdict::Refuse);
  // The game's free download was never used by the frame.
  EXPECT_EQ(input.decide_download(kGame, kGame, now + 6 * kSecond), DownloadVerdict::Save);
  EXPECT_EQ(input.decide_download(kGame, kGame, now + 6 * kSecond), DownloadVerdict::Ask);
}

TEST(PlayerActivations, ActivationsGoStale) {
  PlayerActivations input;
  std::int64_t now = 100 * kSecond;
  input.activated(now);
  input.landed_in(kAd);
  EXPECT_FALSE(input.take_for_origin(kAd, kGame, now + PlayerActivations::kDownloadWindowUs + 1));
  EXPECT_EQ(input.decide_download(kAd, kGame, now + PlayerActivations::kDownloadWindowUs + 1), DownloadVerdict::Refuse);
  // A report of the web process names the latest activation only once.
  input.activated(now += 10 * kSecond);
  input.landed_in(kGame);
  input.landed_in(kAd);
  EXPECT_FALSE(input.take_for_origin(kAd, kGame, now));
  EXPECT_TRUE(input.take_for_origin(kGame, kGame, now));
  EXPECT_FALSE(input.take_for_origin(kGame, kGame, now));
}

TEST(PlayerActivations, DoorsTakeTheLatestActivationOnceEach) {
  PlayerActivations input;
  EXPECT_FALSE(input.any());
  EXPECT_FALSE(input.take(Door::NewWindow));
  input.activated(10 * kSecond);
  EXPECT_TRUE(input.any());
  EXPECT_TRUE(input.take(Door::NewWindow));
  EXPECT_FALSE(input.take(Door::NewWindow));
  EXPECT_FALSE(input.take_recent(Door::PrintDialog, 12 * kSecond, kSecond));
  EXPECT_TRUE(input.take_recent(Door::PrintDialog, 10 * kSecond + 1, kSecond));
  EXPECT_FALSE(input.take_recent(Door::PrintDialog, 10 * kSecond + 1, kSecond));
}

}  // namespace
}  // namespace mv::webview
