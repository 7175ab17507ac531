#include <chrono>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "webview/logic/load_failure.hpp"
#include "webview/logic/recovery_page.hpp"
#include "webview/logic/retry_plan.hpp"
#include "webview/logic/retry_schedule.hpp"
#include "webview/logic/termination_guard.hpp"

namespace mv::webview {
namespace {

using std::chrono::seconds;

TEST(RetrySchedule, GrowsThenStaysAtOneMinute) {
  const seconds expected[] = {seconds(2), seconds(5), seconds(15), seconds(30), seconds(60), seconds(60)};
  for (unsigned i = 0; i < std::size(expected); ++i) EXPECT_EQ(retry_delay(i), expected[i]) << "attempt " << i;
  EXPECT_EQ(retry_delay(1000000), seconds(60));
}

TEST(RetryPlanTest, OwnRetriesMoveAlongTheScheduleOtherFailuresKeepTheWait) {
  const std::string game = "https://play.mournvale.com/";
  RetryPlan plan;
  EXPECT_EQ(plan.on_failure(game), seconds(2));
  EXPECT_EQ(plan.failed_uri(), game);
  const seconds next[] = {seconds(5), seconds(15), seconds(30), seconds(60), seconds(60)};
  for (auto wait : next) {
    EXPECT_EQ(plan.start_retry(), game);
    EXPECT_EQ(plan.on_failure(game), wait);
  }
  // A click on the page's button that fails again keeps the wait.
  EXPECT_EQ(plan.on_failure(game), seconds(60));
  // The game is back: a later failure starts from the beginning.
  plan.on_page_committed();
  EXPECT_EQ(plan.failed_uri(), "");
  EXPECT_EQ(plan.on_failure(game), seconds(2));
  // A retry that ends in a failure of another page does not count.
  plan.start_retry();
  EXPECT_EQ(plan.on_failure(game + "other"), seconds(2));
  EXPECT_EQ(plan.failed_uri(), game + "other");
}

TEST(RetryPlanTest, TakesItsWaitsFromTheGivenSchedule) {
  RetryPlan plan([](unsigned attempt) { return seconds(100 + attempt); });
  EXPECT_EQ(plan.on_failure("http://127.0.0.1:47801/"), seconds(100));
  plan.start_retry();
  EXPECT_EQ(plan.on_failure("http://127.0.0.1:47801/"), seconds(101));
}

struct FailureCase {
  const char* name;
  std::string domain;
  int code;
  bool replaced;
};

TEST(LoadFailure, OnlyFailuresToReachTheSiteAreReplaced) {
  const std::string io = g_quark_to_string(G_IO_ERROR);
  const FailureCase cases[] = {
      {"connection refused", io, G_IO_ERROR_CONNECTION_REFUSED, true},
      {"connection reset", io, G_IO_ERROR_CONNECTION_CLOSED, true},
      {"timed out", io, G_IO_ERROR_TIMED_OUT, true},
      {"network unreachable", io, G_IO_ERROR_NETWORK_UNREACHABLE, true},
      {"host unreachable", io, G_IO_ERROR_HOST_UNREACHABLE, true},
      {"cut short", io, G_IO_ERROR_PARTIAL_INPUT, true},
      {"proxy failed", io, G_IO_ERROR_PROXY_FAILED, true},
      {"name not found", g_quark_to_string(G_RESOLVER_ERROR), G_RESOLVER_ERROR_NOT_FOUND, true},
      {"resolver busy", g_quark_to_string(G_RESOLVER_ERROR), G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
      {"bad certificate", g_quark_to_string(G_TLS_ERROR), G_TLS_ERROR_BAD_CERTIFICATE, true},
      {"broken handshake", g_quark_to_string(G_TLS_ERROR), G_TLS_ERROR_MISC, true},
      {"engine transport", "WebKitNetworkError", 300, true},
      {"io cancelled", io, G_IO_ERROR_CANCELLED, false},
      {"io not found", io, G_IO_ERROR_NOT_FOUND, false},
      {"io failed", io, G_IO_ERROR_FAILED, false},
      {"engine cancelled", "WebKitNetworkError", 302, false},
      {"unknown protocol", "WebKitNetworkError", 301, false},
      {"interrupted by policy", "WebKitPolicyError", 102, false},
      {"cannot show", "WebKitPolicyError", 100, false},
      {"plugin takes the load", "WebKitPluginError", 204, false},
      {"download", "WebKitDownloadError", 400, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_connection_failure(c.domain, c.code), c.replaced) << c.name;
}

struct SiteCase {
  const char* uri;
  bool on_site;
};

TEST(LoadFailure, SiteIsTheOriginOfTheGame) {
  const SiteCase cases[] = {
      {"https://play.mournvale.com/", true},
      {"https://play.mournvale.com/world/7?x=1#top", true},
      {"https://PLAY.Mournvale.com:443/", true},
      {"http://play.mournvale.com/", false},
      {"https://play.mournvale.com:8443/", false},
      {"https://mournvale.com/", false},
      {"https://play.mournvale.com.evil.example/", false},
      {"kestrel://localhost/index.html", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_on_site(c.uri, "https://play.mournvale.com/"), c.on_site) << c.uri;
  EXPECT_TRUE(is_on_site("http://127.0.0.1:47801/", "http://127.0.0.1:47801/"));
  EXPECT_FALSE(is_on_site("http://127.0.0.1:47802/", "http://127.0.0.1:47801/"));
  EXPECT_FALSE(is_on_site("http://127.0.0.1/", "kestrel://localhost/"));
}

TEST(LoadFailure, ButtonTargetDropsTheFragmentSoItIsAFullLoad) {
  EXPECT_EQ(button_target("https://play.mournvale.com/a?b=1#c"), "https://play.mournvale.com/a?b=1");
  EXPECT_EQ(button_target("https://play.mournvale.com/"), "https://play.mournvale.com/");
}

TEST(LoadFailure, PageBaseIsNeverTheLocalScheme) {
  const std::string game = "https://play.mournvale.com/";
  EXPECT_EQ(page_base("https://play.mournvale.com/world", game), "https://play.mournvale.com/world");
  EXPECT_EQ(page_base("https://elsewhere.example/", game), "https://elsewhere.example/");
  EXPECT_EQ(page_base("kestrel://localhost/index.html", game), game);
  EXPECT_EQ(page_base("ipc://localhost/x", game), game);
  EXPECT_EQ(page_base("", game), game);
  EXPECT_EQ(page_base("kestrel://localhost/index.html", "kestrel://localhost/index.html"), "about:blank");
}

TEST(TerminationGuardTest, ReloadsOnceThenStopsWithinAMinute) {
  using Clock = TerminationGuard::Clock;
  TerminationGuard guard;
  Clock::time_point t0{};
  EXPECT_EQ(guard.on_terminated(t0), TerminationAction::Reload);
  EXPECT_EQ(guard.on_terminated(t0 + seconds(59)), TerminationAction::ShowStopped);
  // Another end soon after the stopped page keeps it stopped.
  EXPECT_EQ(guard.on_terminated(t0 + seconds(70)), TerminationAction::ShowStopped);
  // A minute of quiet: the next end reloads again.
  EXPECT_EQ(guard.on_terminated(t0 + seconds(131)), TerminationAction::Reload);
  EXPECT_EQ(guard.on_terminated(t0 + seconds(191)), TerminationAction::Reload);
}

TEST(TerminationGuardTest, OneLineNamesTheReason) {
  EXPECT_EQ(termination_line(TerminationCause::Crashed, TerminationAction::Reload),
            "web content process ended: crashed; reloading the page\n");
  std::string stopped = termination_line(TerminationCause::MemoryLimit, TerminationAction::ShowStopped);
  EXPECT_EQ(stopped.find("web content process ended: exceeded its memory limit;"), 0u) << stopped;
  EXPECT_EQ(stopped.find('\n'), stopped.size() - 1);
}

TEST(RecoveryPageTest, EscapesEveryHtmlSpecialCharacter) {
  // Control characters that HTML may not carry as text become character references.
  EXPECT_EQ(escape_html("a\x01"
                        "b"),
            "a&#x1;b");
  EXPECT_EQ(escape_html(R"(<a href="x">&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;");
  EXPECT_EQ(escape_html("“plain” text"), "“plain” text");
}

TEST(RecoveryPageTest, OfflinePageCarriesTheTextsTheButtonAndTheNextTry) {
  std::string html = render_recovery_page({RecoveryPageKind::Offline, "Mournvale",
                                           "Could not connect to 127.0.0.1: Connection refused",
                                           "http://127.0.0.1:47801/", seconds(15)});
  EXPECT_NE(html.find("<h1>Mournvale can&apos;t reach its servers</h1>"), std::string::npos);
  EXPECT_NE(html.find("Could not connect to 127.0.0.1: Connection refused"), std::string::npos);
  EXPECT_NE(html.find(R"(href="http://127.0.0.1:47801/" autofocus>Try again</a>)"), std::string::npos);
  EXPECT_NE(html.find(R"(<span id="seconds">15</span>)"), std::string::npos);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  EXPECT_EQ(html.find("__RAW_"), std::string::npos);
  // A controller works the page through its own script.
  EXPECT_NE(html.find("navigator.getGamepads()"), std::string::npos);
  // Nothing is loaded from outside the page.
  EXPECT_EQ(html.find("src=\"http"), std::string::npos);
  EXPECT_EQ(html.find("url(http"), std::string::npos);
}

TEST(RecoveryPageTest, HostileReasonAndTargetStayText) {
  std::string html =
      render_recovery_page({RecoveryPageKind::Offline, "Mournvale", "<script>alert(1)</script>__RAW_button__",
                            "http://127.0.0.1:47801/\"><script>alert(2)</script>", seconds(2)});
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;__RAW_button__"), std::string::npos);
  EXPECT_NE(html.find(R"(href="http://127.0.0.1:47801/&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;")"),
            std::string::npos);
}

TEST(RecoveryPageTest, StoppedPageHasReloadAndNoCountdown) {
  std::string html =
      render_recovery_page({RecoveryPageKind::Stopped, "Mournvale", termination_reason(TerminationCause::Crashed),
                            "http://127.0.0.1:47801/", seconds(5)});
  EXPECT_NE(html.find("<h1>Mournvale stopped unexpectedly</h1>"), std::string::npos);
  EXPECT_NE(html.find(">Reload</a>"), std::string::npos);
  EXPECT_NE(html.find("The web content process crashed."), std::string::npos);
  EXPECT_EQ(html.find("id=\"seconds\""), std::string::npos);
}

}  // namespace
}  // namespace mv::webview
