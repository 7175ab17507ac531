// Which of the proxies the desktop reports for a URL the updater uses, in
// the HTTPS client's spelling.
#include "updater/desktop_proxy.hpp"

#include <gtest/gtest.h>

namespace mv::updater {
namespace {

TEST(DesktopProxy, FirstUsableProxyInTheClientsSpelling) {
  struct Case {
    std::vector<std::string> reported;
    std::string used;  // "" for a direct connection
  };
  const Case cases[] = {
      {{"direct://"}, ""},
      {{"http://proxy.example:3128"}, "http://proxy.example:3128"},
      {{"https://user:pw@proxy.example:443"}, "https://user:pw@proxy.example:443"},
      // GIO lets a SOCKS5 proxy resolve the host name.
      {{"socks5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
      {{"SOCKS4a://127.0.0.1:1080"}, "socks4a://127.0.0.1:1080"},
      {{"socks4://127.0.0.1:1080"}, "socks4://127.0.0.1:1080"},
      // Best first: an unknown kind is passed over, as is anything after a usable one.
      {{"ftp://proxy.example:21", "http://second.example:8080", "direct://"}, "http://second.example:8080"},
      {{"direct://", "http://proxy.example:3128"}, ""},
  };
  for (const auto& c : cases) {
    auto used = usable_proxy(c.reported);
    ASSERT_TRUE(used.has_value()) << c.reported.front() << ": " << used.error();
    EXPECT_EQ(*used, c.used) << c.reported.front();
  }
}

TEST(DesktopProxy, NothingUsableIsAnError) {
  for (const std::vector<std::string>& reported :
       {std::vector<std::string>{}, {"ftp://proxy.example:21"}, {"not a proxy", "pac+http://wpad/wpad.dat"}}) {
    auto used = usable_proxy(reported);
    ASSERT_FALSE(used.has_value());
    EXPECT_EQ(used.error().rfind("the desktop's proxy settings give no proxy the updater can use (", 0), 0u)
        << used.error();
  }
}

}  // namespace
}  // namespace mv::updater
