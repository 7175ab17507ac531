// The check against a local HTTPS host: revalidation with the kept
// manifest, the host's Date for the rollout, and how each answer paces the
// next checks.

#include <gtest/gtest.h>

#include "https_fixture_env.hpp"
#include "signed_release.hpp"
#include "updater/kept_release_recheck.hpp"
#include "updater/rfc3339.hpp"
#include "updater/update_check.hpp"

namespace mv::updater {
namespace {

using nlohmann::json;
using std::chrono::hours;
using test::https_env;

test::HttpsServer& server() { return *https_env().server; }

// Signing runs the minisign program, so it happens once per process and later manifests reuse the
// text. The directory is declared first because make_release writes into it.
const std::string& signature() {
  static TempDir dir;
  static const std::string text = test::make_release(dir, "signed.bin", "signed").signature;
  return text;
}

// The instant of kStartText and kDateAtStart in a third form; the three must change together, and
// kDateAtHalfTime must stay 24 hours later, half of the 48 hour rollout below.
const WallClock kStart = to_sys_seconds(*parse_rfc3339("2026-03-02T10:00:00Z"));
constexpr const char* kStartText = "2026-03-02T10:00:00Z";
constexpr const char* kDateAtStart = "Mon, 02 Mar 2026 10:00:00 GMT";
constexpr const char* kDateAtHalfTime = "Tue, 03 Mar 2026 10:00:00 GMT";

UpdateChecker make_checker() {
  https_env();
  UpdaterSettings settings;
  settings.endpoints = {server().url("/latest.json")};
  settings.pubkey = test::test_pubkey();
  auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings, {});
  // Not an ASSERT, because those return without a value and so compile only in functions returning
  // void.
  EXPECT_TRUE(checker.has_value());
  return std::move(*checker);
}

json manifest(json extra = json::object()) {
  json m{{"version", "0.2.0"},
         {"notes", "notes"},
         {"platforms", {{"linux-x86_64-rpm", {{"url", "https://example.invalid/a.rpm"}, {"signature", signature()}}}}}};
  // The merge goes by top-level key: an extra "platforms" would replace the whole map, not add to
  // it.
  m.update(extra);
  return m;
}

// Headers as the server reads them: a list of [name, value] pairs.
using Headers = std::vector<std::pair<std::string, std::string>>;

json route(int status, const std::string& body, const Headers& headers = {}) {
  json list = json::array();
  // Each pair is made an array explicitly, since nlohmann's brace syntax reads a list of [string,
  // value] pairs as an object. The return below relies on just that reading.
  for (const auto& [name, value] : headers) list.push_back(json::array({name, value}));
  return {{"status", status}, {"body", body}, {"headers", list}};
}

// Marks a route whose answer is to carry no Date header, which leaves the check with the player's
// clock. It works on a copy, so the route passed in stays as it was.
json without_date(json r) {
  r["no_date"] = true;
  return r;
}

// A repeated header keeps its last value. On the returned map, operator[] gives an empty string
// for a header that was not sent, so absence has to be tested with count().
std::map<std::string, std::string> headers_of(const json& request) {
  std::map<std::string, std::string> headers;
  for (const auto& h : request["headers"]) headers[h[0]] = h[1];
  return headers;
}

// A seed whose place for 0.2.0 lies between 0.3 and 0.5: outside a 10 %
// rollout at its start, inside it half way to 100 %.
InstallSeed seed_in_the_middle() {
  for (int i = 0;; ++i) {
    InstallSeed seed{};
    seed.fill(static_cast<std::uint8_t>(i));
    // The fill repeats after 256 rounds, so the first byte takes the high part of i: round 256
    // gives a 1 followed by zeros, not the seed of round 0 again.
    seed[0] = static_cast<std::uint8_t>(i >> 8);
    // The place depends on the version as well as the seed, so this must name the version that
    // manifest() offers.
    const double place = install_place(seed, "0.2.0");
    // The band keeps clear of both shares under test, 0.10 at the start and 0.55 at half time. The
    // loop has no other end, and a band this wide should be hit within a few tries.
    if (place > 0.3 && place < 0.5) return seed;
  }
}

TEST(Revalidation, TheSecondCheckSendsTheValidatorsAndTakesThe304) {
  auto checker = make_checker();
  const std::string body = manifest().dump();
  server().set_routes(
      {{"/latest.json", route(200, body, {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 02 Mar 2026 09:00:00 GMT"}})}});
  auto first = check_host(checker);
  ASSERT_TRUE(first.result) << first.result.error().message();
  // The result has two layers: the outer one says whether the check worked, the inner one whether
  // it found a release to offer.
  ASSERT_TRUE(*first.result);
  ASSERT_TRUE(first.keep);
  EXPECT_EQ(first.keep->body, body);
  EXPECT_EQ(headers_of(server().requests().at(0)).count("If-None-Match"), 0u);

  // The test itself carries the manifest from one check to the next: check_host hands it back in
  // `keep`, and the next check looks for it in the checker's memory.
  checker.memory.manifest = first.keep;
  server().set_routes({{"/latest.json", {{"status", 304}, {"content_length", nullptr}}}});
  auto second = check_host(checker);
  ASSERT_TRUE(second.result) << second.result.error().message();
  ASSERT_TRUE(*second.result) << "the kept manifest offers the release again";
  EXPECT_EQ((*second.result)->version, "0.2.0");
  EXPECT_FALSE(second.keep) << "nothing new to keep";
  EXPECT_EQ(second.answer.kind, HostAnswer::Kind::Answered);
  // One request, though the test has sent two by now: the log is expected to cover only what came
  // after the routes were replaced.
  ASSERT_EQ(server().requests().size(), 1u);
  EXPECT_EQ(server().requests()[0]["path"], "/latest.json") << "no query string is added";
  auto sent = headers_of(server().requests()[0]);
  EXPECT_EQ(sent["If-None-Match"], "\"v1\"");
  EXPECT_EQ(sent["If-Modified-Since"], "Mon, 02 Mar 2026 09:00:00 GMT");

  // A 304 to a client that kept nothing is no manifest.
  checker.memory.manifest.reset();
  // The route still answers 304, so the cleared memory is all that differs from the check before.
  auto unkept = check_host(checker);
  ASSERT_FALSE(unkept.result);
  EXPECT_EQ(unkept.result.error().message(), "Could not fetch a valid release JSON from the remote");
}

TEST(Revalidation, TheRolloutGrowsOnTheHostsClockNotThePlayers) {
  auto checker = make_checker();
  checker.memory.seed = seed_in_the_middle();
  // The share grows from 10 % to 100 % over 48 hours, so after 24 hours it is 10 + 90 * 24 / 48 =
  // 55 %, the figure in the decision line.
  const std::string body = manifest({{"rollout", {{"start", kStartText}, {"percent", 10}, {"hours", 48}}}}).dump();
  struct Case {
    const char* name;
    json route;
    WallClock player_clock;
    bool offered;
  };
  // The first two rows would both turn round if the player's clock counted: a month early lies
  // before the start, when nobody is offered the release, and a month late lies past the 48 hours,
  // when everybody is.
  const Case cases[] = {
      {"half time on the host, the player's clock a month early", route(200, body, {{"Date", kDateAtHalfTime}}),
       kStart - hours(24 * 30), true},
      {"the start on the host, the player's clock a month late", route(200, body, {{"Date", kDateAtStart}}),
       kStart + hours(24 * 30), false},
      {"no Date: the player's clock at the start", without_date(route(200, body)), kStart, false},
      {"no Date: the player's clock at half time", without_date(route(200, body)), kStart + hours(24), true},
  };
  for (const auto& c : cases) {
    server().set_routes({{"/latest.json", c.route}});
    checker.memory.clock = [t = c.player_clock] { return t; };
    auto check = check_host(checker);
    ASSERT_TRUE(check.result) << c.name << ": " << check.result.error().message();
    EXPECT_EQ(check.result->has_value(), c.offered) << c.name;
    ASSERT_TRUE(check.decision_line) << c.name;
    EXPECT_EQ(*check.decision_line,
              c.offered ? "release 0.2.0 is rolling out to 55 % of installs, this one included: offered"
                        : "release 0.2.0 is rolling out to 10 % of installs, not this one yet: not offered")
        << c.name;
  }
}

TEST(Revalidation, EachAnswerPacesTheNextChecks) {
  using Kind = HostAnswer::Kind;
  struct Case {
    const char* name;
    json route;
    Kind kind;
    std::chrono::seconds pause;
  };
  // The retry date is measured from the answer's own Date: 10:05:00 less 10:00:00 is 300 seconds,
  // whatever the local clock says. An empty pause is zero seconds, which is also what an
  // unreadable Retry-After leaves. A 404 counts as answered, unlike the 5xx rows, since the host
  // is working.
  const Case cases[] = {
      {"503 with seconds", route(503, "busy", {{"Retry-After", "600"}}), Kind::AskedPause, std::chrono::seconds(600)},
      {"429 with a date on the host's clock",
       route(429, "slow down", {{"Date", kDateAtStart}, {"Retry-After", "Mon, 02 Mar 2026 10:05:00 GMT"}}),
       Kind::AskedPause, std::chrono::seconds(300)},
      {"503 without Retry-After", route(503, "busy"), Kind::Struggling, {}},
      {"503 with an unreadable Retry-After", route(503, "busy", {{"Retry-After", "soon"}}), Kind::Struggling, {}},
      {"500", route(500, "broken"), Kind::Struggling, {}},
      {"404", route(404, "missing"), Kind::Answered, {}},
      {"200", route(200, manifest().dump()), Kind::Answered, {}},
      {"204", {{"status", 204}}, Kind::Answered, {}},
  };
  auto checker = make_checker();
  for (const auto& c : cases) {
    server().set_routes({{"/latest.json", c.route}});
    auto check = check_host(checker);
    EXPECT_EQ(check.answer.kind, c.kind) << c.name;
    EXPECT_EQ(check.answer.retry_after, c.pause) << c.name;
  }
  // Nobody listens there: the player is offline, no reason to wait.
  checker.endpoints = {"https://127.0.0.1:1/latest.json"};
  EXPECT_EQ(check_host(checker).answer.kind, Kind::Unreached);
}

TEST(KeptReleaseStanding, OnlyTheHostsWordWithdrawsAKeptRelease) {
  using Kind = KeptReleaseStanding::Kind;
  // The version is what the rows below turn on: each check is judged by what it says about 0.2.0.
  const KeptRelease kept{"/cache/update", "0.2.0", "sig", std::nullopt, false};
  auto offering = [](const char* version) {
    HostCheck check;
    PendingUpdate update;
    update.version = version;
    check.result = update;
    check.manifest_version = version;
    return check;
  };
  // A default HostCheck holds a successful result with no release in it, so it stands for a host
  // that answered and offered nothing. The three checks built on it differ only in the details
  // that explain why.
  HostCheck halted;
  halted.decision_line = "release 0.2.0 is halted by its publisher: not offered";
  halted.manifest_version = "0.2.0";
  HostCheck rolled_back;
  rolled_back.manifest_version = "0.1.5";
  HostCheck no_content;
  HostCheck unreachable;
  // An error in the result is the one case that says nothing about the release, so the kept one is
  // not withdrawn.
  unreachable.result = std::unexpected(UpdateError(UpdateErrorKind::HttpClient, "error sending request"));
  struct Case {
    const char* name;
    HostCheck check;
    Kind kind;
    std::string reason;
  };
  // The reason comes from the most specific thing the check knows: another version on offer, then
  // the decision line, then a manifest naming another version. The 204 row has none of these and
  // gets the general wording. The halted row's manifest still names 0.2.0, so only its decision
  // line can explain it.
  const Case cases[] = {
      {"still offered", offering("0.2.0"), Kind::StillOffered, ""},
      {"a newer release", offering("0.3.0"), Kind::Withdrawn, "the update host now offers 0.3.0 in place of 0.2.0"},
      {"halted", halted, Kind::Withdrawn, "release 0.2.0 is halted by its publisher: not offered"},
      {"the manifest went back", rolled_back, Kind::Withdrawn, "the update host's manifest names 0.1.5, not 0.2.0"},
      {"204", no_content, Kind::Withdrawn, "the update host no longer offers 0.2.0 to this install"},
      {"unreachable", unreachable, Kind::NoAnswer, "error sending request"},
  };
  for (const auto& c : cases) {
    auto standing = kept_release_standing(kept, c.check);
    EXPECT_EQ(standing.kind, c.kind) << c.name;
    EXPECT_EQ(standing.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace mv::updater
