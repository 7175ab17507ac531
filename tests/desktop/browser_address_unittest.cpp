#include <gtest/gtest.h>

#include "webview/logic/browser_address.hpp"

namespace mv::webview {
namespace {

struct AddressCase {
  const char* uri;
  bool opens;
};

TEST(BrowserAddress, OnlyWebAndMailAddressesGoToTheBrowser) {
  const AddressCase cases[] = {
      {"https://support.mournvale.com/help", true},
      {"http://127.0.0.1:47801/terms", true},
      {"HTTPS://Example.com/", true},
      {"mailto:support@mournvale.com", true},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"javascript:alert(1)", false},
      {"kestrel://localhost/index.html", false},
      {"ipc://localhost/plugin", false},
      {"about:blank", false},
      {"ftp://example.com/file", false},
      {"steam://run/1", false},
      {"/relative/path", false},
      {"https", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto address = browser_address(c.uri);
    EXPECT_EQ(address.has_value(), c.opens) << c.uri;
    if (address) {
      EXPECT_EQ(*address, c.uri);
    }
  }
}

TEST(BrowserAddress, RefusalIsOneLineNamingTheAddress) {
  auto refused = browser_address("file:///home/player/.ssh/id_ed25519");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "new window not opened: only http, https and mailto addresses go to the browser, not "
            "file:///home/player/.ssh/id_ed25519");
  EXPECT_EQ(browser_address("").error().find("(no address)") != std::string::npos, true);
}

TEST(BrowserAddress, LongAddressesAreShortenedWithoutSplittingACharacter) {
  std::string huge = "data:text/plain," + std::string(100000, 'a');
  auto refused = browser_address(huge);
  ASSERT_FALSE(refused);
  EXPECT_LT(refused.error().size(), 300u);
  EXPECT_TRUE(refused.error().ends_with("..."));
  // "é" is two bytes; a cut at byte 3 would split the second one.
  EXPECT_EQ(shortened("aéé", 4), "aé...");
  EXPECT_EQ(shortened("short", 120), "short");
}

}  // namespace
}  // namespace mv::webview
