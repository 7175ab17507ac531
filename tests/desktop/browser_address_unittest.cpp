/*
 * Checks which addresses a page may have opened in the system's browser, and in what form.
 * browser_address() yields either the address to open, with a note if something was taken out of
 * it, or a one-line refusal to log. The tables cover the choice by scheme and the removal of
 * attachments from mail addresses; the last tests cover the wording and length of refusals, for
 * which shortened() cuts long text.
 */
#include <gtest/gtest.h>

#include "webview/logic/browser_address.hpp"

namespace mv::webview {
namespace {

struct AddressCase {
  const char* uri;
  bool opens;
};

TEST(BrowserAddress, OnlyWebAndMailAddressesGoToTheBrowser) {
  // The scheme decides, whatever its case, and must be complete: "https" without a colon is
  // refused, as are relative and empty addresses.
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
      EXPECT_EQ(address->address, c.uri);
      EXPECT_FALSE(address->note) << c.uri;
    }
  }
}

struct MailCase {
  const char* uri;
  const char* opened;
  const char* removed;  // what the note names; none: no note
};

TEST(BrowserAddress, MailAddressesLoseTheirAttachments) {
  // Names are compared decoded and without regard to case, but the note quotes them as written. A
  // name ends at its first "=", so "subject=attach=3" is a subject and stays. The "?" goes when no
  // parameter is left.
  const MailCase cases[] = {
      {"mailto:a@b.c?attach=/etc/passwd", "mailto:a@b.c", "attach=/etc/passwd"},
      {"mailto:a@b.c?subject=Hi&attachment=~/.ssh/id_rsa&body=x", "mailto:a@b.c?subject=Hi&body=x",
       "attachment=~/.ssh/id_rsa"},
      {"MAILTO:a@b.c?ATTACH=/etc/passwd&Attachment=/etc/shadow&cc=d@e.f", "MAILTO:a@b.c?cc=d@e.f",
       "ATTACH=/etc/passwd, Attachment=/etc/shadow"},
      // Percent-encoded names, and blanks a mail program would trim.
      {"mailto:a@b.c?%61ttach=/etc/passwd&%41TTACHMENT%20=/x", "mailto:a@b.c",
       "%61ttach=/etc/passwd, %41TTACHMENT%20=/x"},
      // A name alone, without a value, and a fragment kept in place.
      {"mailto:a@b.c?attach&subject=s#top", "mailto:a@b.c?subject=s#top", "attach"},
      // Names that only look alike stay.
      {"mailto:a@b.c?attached=1&xattach=2&subject=attach=3", "mailto:a@b.c?attached=1&xattach=2&subject=attach=3",
       nullptr},
      {"mailto:support@mournvale.com", "mailto:support@mournvale.com", nullptr},
  };
  for (const auto& c : cases) {
    auto address = browser_address(c.uri);
    ASSERT_TRUE(address) << c.uri;
    EXPECT_EQ(address->address, c.opened) << c.uri;
    if (c.removed) {
      ASSERT_TRUE(address->note) << c.uri;
      EXPECT_EQ(*address->note, std::string("mail address opened without its attachments: ") + c.removed);
    } else {
      EXPECT_FALSE(address->note) << c.uri;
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
  // 16 + 100,000 bytes, all chosen by the page; the refusal must stay short however long the
  // address is.
  std::string huge = "data:text/plain," + std::string(100000, 'a');
  auto refused = browser_address(huge);
  ASSERT_FALSE(refused);
  EXPECT_LT(refused.error().size(), 300u);
  EXPECT_TRUE(refused.error().ends_with("..."));
  // "é" is two bytes; a cut at byte 3 would split the second one.
  EXPECT_EQ(shortened("aéé", 4), "aé...");
  // Text within the limit comes back whole, without dots.
  EXPECT_EQ(shortened("short", 120), "short");
}

}  // namespace
}  // namespace mv::webview
