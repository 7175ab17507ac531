/*
 * Checks which frames of a page may use the clipboard, notifications and persistent storage, by
 * running one table of frame chains through frame_feature_allowed. Each chain is asked about all
 * three features with the game's origin as the reference. The clipboard can be passed on to a
 * foreign frame through the allow text of its link, but each foreign holder on the way up must
 * have been given it too. The other two features are refused to foreign frames even where the
 * clipboard is delegated.
 */
#include <gtest/gtest.h>

#include <vector>

#include "webview/logic/frame_policy.hpp"

namespace mv::webview {
namespace {

constexpr const char* kGame = "https://play.mournvale.com";
constexpr const char* kAds = "https://ads.example";

struct ChainCase {
  const char* name;
  std::vector<FrameLink> chain;  // asking frame first, top frame last
  bool clipboard;
  bool notifications;  // and persistence: the same rule
};

TEST(FramePolicy, TheAskingFrameAndItsHoldersDecide) {
  const FrameLink top{kGame, "", "null"};
  const ChainCase cases[] = {
      {"the game's top frame", {top}, true, true},
      {"a frame of the game's origin", {{kGame, "", kGame}, top}, true, true},
      {"another origin without allow", {{kAds, "", kAds}, top}, false, false},
      {"another origin delegated clipboard-read (src)", {{kAds, "clipboard-read", kAds}, top}, true, false},
      {"delegated, but the frame navigated elsewhere",
       {{"https://evil.example", "clipboard-read", kAds}, top},
       false,
       false},
      {"delegated by name", {{kAds, "clipboard-read https://ads.example", "null"}, top}, true, false},
      {"delegated to everyone", {{kAds, "camera; clipboard-read *", kAds}, top}, true, false},
      {"delegated to another origin only", {{kAds, "clipboard-read https://other.example", kAds}, top}, false, false},
      {"'none' takes it from the game's own frame", {{kGame, "clipboard-read 'none'", kGame}, top}, false, true},
      {"'self' is the holder's origin", {{kAds, "clipboard-read 'self'", kAds}, top}, false, false},
      {"another feature only", {{kAds, "microphone; camera", kAds}, top}, false, false},
      {"the first directive wins", {{kAds, "clipboard-read 'none'; clipboard-read *", kAds}, top}, false, false},
      {"blanks and case of the token", {{kAds, "  fullscreen ;clipboard-read\t", kAds}, top}, true, false},
      {"a token that only starts alike", {{kAds, "clipboard-read-write", kAds}, top}, false, false},
      {"an opaque frame (sandboxed)", {{"null", "clipboard-read *", "null"}, top}, false, false},
      {"the game inside a foreign frame", {{kGame, "", kGame}, {kAds, "", kAds}, top}, false, false},
      {"delegated on, but its holder was not", {{kAds, "clipboard-read", kAds}, {kAds, "", kAds}, top}, false, false},
      {"delegated twice down the chain",
       {{kAds, "clipboard-read", kAds}, {kAds, "clipboard-read", kAds}, top},
       true,
       false},
      {"a top frame that is not the game", {{kAds, "", "null"}}, false, false},
      {"a chain that did not reach the top", {}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_feature_allowed(c.chain, FrameFeature::ClipboardRead, kGame), c.clipboard) << c.name;
    EXPECT_EQ(frame_feature_allowed(c.chain, FrameFeature::Notifications, kGame), c.notifications) << c.name;
    // Shares the notifications column, so a rule that sets the two features apart needs a new
    // column in ChainCase.
    EXPECT_EQ(frame_feature_allowed(c.chain, FrameFeature::PersistentStorage, kGame), c.notifications) << c.name;
  }
}

}  // namespace
}  // namespace mv::webview
