#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include "https_fixture_env.hpp"

namespace mv::updater {
namespace {

using nlohmann::json;
using test::https_env;
using test::HttpsServer;

constexpr const char* kSig = "c2lnbmF0dXJl";

HttpsServer& server() { return *https_env().server; }

UpdaterSettings settings_for(std::vector<std::string> endpoints) {
  UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = "cHVia2V5";
  return s;
}

UpdateChecker make_checker(std::vector<std::string> endpoints, const char* version = "0.1.5",
                           CheckerOptions options = {}, UpdaterSettings* settings = nullptr) {
  https_env();
  auto checker =
      build_update_checker("mournvale", *parse_semver(version),
                           settings ? *settings : settings_for(std::move(endpoints)), {}, std::move(options));
  EXPECT_TRUE(checker.has_value());
  return std::move(*checker);
}

json platform_manifest(const std::string& version, const json& platforms) {
  return {{"version", version}, {"notes", "notes"}, {"pub_date", "2024-03-01T12:00:00Z"}, {"platforms", platforms}};
}

json rpm_manifest(const std::string& version) {
  return platform_manifest(version,
                           {{"linux-x86_64-rpm", {{"url", "https://example.invalid/app.rpm"}, {"signature", kSig}}}});
}

json route(const json& body, int status = 200) { return {{"status", status}, {"body", body.dump()}}; }

TEST(UpdateCheck, NoContentMeansNoUpdate) {
  auto checker = make_checker({server().url("/latest.json")});
  server().set_routes({{"/latest.json", {{"status", 204}}}});
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(server().requests().size(), 1u);
}

TEST(UpdateCheck, OfferFollowsTheVersionOrder) {
  struct Case {
    const char* manifest_version;
    bool offered;
  };
  const Case cases[] = {
      {"v0.1.5", false},     {"0.1.5", false},   {"0.1.5+1", true}, {"0.2.0-beta.1", true},
      {"0.1.5-rc.1", false}, {"vvv0.1.6", true}, {"0.1.4", false},
  };
  auto checker = make_checker({server().url("/latest.json")});
  for (const auto& c : cases) {
    server().set_routes({{"/latest.json", route(rpm_manifest(c.manifest_version))}});
    auto result = check(checker);
    ASSERT_TRUE(result.has_value()) << c.manifest_version << ": " << result.error().message();
    EXPECT_EQ(result->has_value(), c.offered) << c.manifest_version;
  }
}

TEST(UpdateCheck, SendsTheUpdaterHeaders) {
  auto checker = make_checker({server().url("/latest.json")});
  checker.headers = {{"X-Channel", "beta"}};
  server().set_routes({{"/latest.json", {{"status", 204}}}});
  ASSERT_TRUE(check(checker).has_value());
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::string> headers;
  for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["User-Agent"], "kestrel-plugin-updater/2.10.1");
  EXPECT_EQ(headers["X-Channel"], "beta");
}

TEST(UpdateCheck, PendingUpdateCarriesTheReleaseAndTheCheckerInputs) {
  UpdaterSettings settings = settings_for({server().url("/latest.json")});
  settings.transport.dangerous_accept_invalid_hostnames = true;
  CheckerOptions options;
  options.args = {"--flag"};
  options.appimage = "/opt/Mournvale.AppImage";
  options.timeout = std::chrono::seconds(30);
  auto checker = make_checker({}, "0.1.5", options, &settings);
  checker.headers = {{"X-Channel", "beta"}};
  json manifest = platform_manifest(
      "v0.2.0", {{"linux-x86_64-rpm", {{"url", "https://example.invalid/a.rpm"}, {"signature", kSig}}},
                 {"linux-x86_64", {{"url", "https://example.invalid/a.AppImage"}, {"signature", "b3RoZXI="}}}});
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  const PendingUpdate& u = **result;
  EXPECT_EQ(u.app_name, "mournvale");
  EXPECT_EQ(u.current_version, "0.1.5");
  EXPECT_EQ(u.target, "linux");
  EXPECT_EQ(u.program_path, "/opt/Mournvale.AppImage");
  EXPECT_EQ(u.version, "0.2.0");
  ASSERT_TRUE(u.pub_date.has_value());
  EXPECT_EQ(format_rfc3339(*u.pub_date), "2024-03-01T12:00:00Z");
  EXPECT_EQ(u.notes, "notes");
  EXPECT_EQ(u.raw_json, nlohmann::ordered_json::parse(manifest.dump()));
  EXPECT_EQ(u.download_url, "https://example.invalid/a.rpm");
  EXPECT_EQ(u.signature, kSig);
  EXPECT_EQ(u.headers, (HeaderList{{"X-Channel", "beta"}}));
  EXPECT_FALSE(u.transport.timeout.has_value());
  EXPECT_FALSE(u.transport.dangerous_accept_invalid_certs);
  EXPECT_TRUE(u.transport.dangerous_accept_invalid_hostnames);
  EXPECT_EQ(u.args, std::vector<std::string>{"--flag"});
  EXPECT_EQ(u.pubkey, "cHVia2V5");
}

TEST(UpdateCheck, FallsBackToThePlainPlatformKey) {
  auto checker = make_checker({server().url("/latest.json")});
  json manifest =
      platform_manifest("0.2.0", {{"linux-x86_64", {{"url", "https://example.invalid/plain"}, {"signature", kSig}}}});
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->download_url, "https://example.invalid/plain");
}

TEST(UpdateCheck, MissingPlatformFailsEvenWithoutANewerRelease) {
  auto checker = make_checker({server().url("/latest.json")});
  json manifest =
      platform_manifest("0.1.5", {{"darwin-aarch64", {{"url", "https://example.invalid/x"}, {"signature", kSig}}}});
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(checker);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoPlatformMatched);
  EXPECT_EQ(result.error().message(),
            "None of the fallback platforms `[\"linux-x86_64-rpm\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST(UpdateCheck, TargetOverrideIsTheOnlyKey) {
  CheckerOptions options;
  options.target = "linux-custom";
  auto checker = make_checker({server().url("/latest.json")}, "0.1.5", options);
  server().set_routes({{"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto result = check(checker);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::PlatformMissing);
  EXPECT_EQ(result.error().message(), "the platform `linux-custom` was not found in the response `platforms` object");
}

TEST(UpdateCheck, ConversionFailureTriesTheNextEndpoint) {
  json single = {{"version", "0.2.0"}, {"url", "https://example.invalid/single"}};
  json good = {{"version", "0.2.0"}, {"url", "https://example.invalid/single"}, {"signature", kSig}};
  server().set_routes({{"/a.json", route(single)}, {"/b.json", route(good)}});
  auto one = make_checker({server().url("/a.json")});
  auto result = check(one);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::JsonFormat);
  EXPECT_EQ(result.error().message(), "the `signature` field was not set on the updater response");

  auto two = make_checker({server().url("/a.json"), server().url("/b.json")});
  result = check(two);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->download_url, "https://example.invalid/single");
}

TEST(UpdateCheck, BadPublicationDate) {
  json manifest = rpm_manifest("0.2.0");
  manifest["pub_date"] = "2024-13-01T00:00:00Z";
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(make_checker({server().url("/latest.json")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::JsonFormat);
  EXPECT_EQ(result.error().message(), "invalid value for `pub_date`: the 'month' component could not be parsed");
}

TEST(UpdateCheck, UnreachableEndpointIsForgottenWhenTheNextAnswers) {
  server().set_routes({{"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto result = check(make_checker({"https://127.0.0.1:1/latest.json", server().url("/latest.json")}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());

  result = check(make_checker({"https://127.0.0.1:1/latest.json"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
  EXPECT_EQ(result.error().message(), "error sending request for url (https://127.0.0.1:1/latest.json)");
}

TEST(UpdateCheck, OtherStatusesSkipTheEndpoint) {
  server().set_routes({{"/latest.json", route(rpm_manifest("0.2.0"), 500)}});
  auto result = check(make_checker({server().url("/missing.json"), server().url("/latest.json")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoValidRelease);
  EXPECT_EQ(result.error().message(), "Could not fetch a valid release JSON from the remote");

  // A remembered transport error outlives later refusals.
  result = check(make_checker({"https://127.0.0.1:1/x", server().url("/missing.json")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
}

TEST(UpdateCheck, BodyThatIsNotJsonStopsTheCheck) {
  server().set_routes(
      {{"/bad.json", {{"status", 200}, {"body", "{not json"}}}, {"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto result = check(make_checker({server().url("/bad.json"), server().url("/latest.json")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "error decoding response body for url (" + server().url("/bad.json") + ")");
  EXPECT_EQ(server().requests().size(), 1u);
}

TEST(UpdateCheck, FollowsAtMostTenRedirects) {
  server().set_routes({{"/chain/0", route(rpm_manifest("0.2.0"))}});
  auto result = check(make_checker({server().url("/chain/10")}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());

  result = check(make_checker({server().url("/chain/11")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
  EXPECT_EQ(result.error().message(), "error following redirect for url (" + server().url("/chain/11") + ")");
}

// A redirect from https to plain http is refused, as a failure of that
// endpoint's request: the next endpoint is asked.
TEST(UpdateCheck, RedirectToPlainHttpFailsThatEndpointOnly) {
  std::string to_http = server().url("/to-http");
  std::string plain = "http://" + server().url("/latest.json").substr(std::string("https://").size());
  server().set_routes({{"/to-http", {{"status", 302}, {"headers", json::array({json::array({"Location", plain})})}}},
                       {"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto result = check(make_checker({to_http, server().url("/latest.json")}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "0.2.0");

  result = check(make_checker({to_http}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
  EXPECT_EQ(result.error().message(), "error following redirect for url (" + to_http + ")");
}

// A host that sends its headers and then nothing fails its request after
// the stall limit, and the next endpoint is asked; one that sends slowly
// but steadily is read to the end.
TEST(UpdateCheck, StalledEndpointFailsAndTheNextIsAsked) {
  std::string manifest = rpm_manifest("0.2.0").dump();
  server().set_routes({{"/stalled.json", {{"body", manifest}, {"pause_after", 0}, {"pause_seconds", 20}}},
                       {"/slow.json", {{"body", manifest}, {"trickle", {40, 0.4}}}},
                       {"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto checker = make_checker({server().url("/stalled.json"), server().url("/latest.json")});
  checker.transport.stall_limit = std::chrono::seconds(1);
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());
  // The download inherits the limit.
  EXPECT_EQ((*result)->transport.stall_limit, std::chrono::seconds(1));

  checker.endpoints = {server().url("/stalled.json")};
  result = check(checker);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "error sending request for url (" + server().url("/stalled.json") + ")");

  // About two seconds in pieces, each well within the limit.
  checker.endpoints = {server().url("/slow.json")};
  result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());
}

TEST(UpdateCheck, StallLimitIsFixedAtAtMostAMinute) {
  auto checker = make_checker({server().url("/latest.json")});
  EXPECT_EQ(checker.transport.stall_limit, kStallLimit);
  EXPECT_GT(kStallLimit, std::chrono::seconds(0));
  EXPECT_LE(kStallLimit, std::chrono::seconds(60));
}

TEST(UpdateCheck, CertificateChecksFollowTheDangerousFlags) {
  auto& env = https_env();
  HttpsServer self_signed(env.certs.self_signed_cert, env.certs.self_signed_key);
  HttpsServer wrong_host(env.certs.wrong_host_cert, env.certs.wrong_host_key);
  for (HttpsServer* s : {&self_signed, &wrong_host}) s->set_routes({{"/latest.json", route(rpm_manifest("0.2.0"))}});

  struct Case {
    HttpsServer* server;
    bool accept_certs, accept_hostnames, succeeds;
  };
  // Certificate validation and host-name verification are separate switches.
  const Case cases[] = {
      {&self_signed, false, false, false}, {&self_signed, false, true, false}, {&self_signed, true, false, true},
      {&wrong_host, false, false, false},  {&wrong_host, false, true, true},   {&wrong_host, true, false, false},
  };
  for (const auto& c : cases) {
    UpdaterSettings settings = settings_for({c.server->url("/latest.json")});
    settings.transport.dangerous_accept_invalid_certs = c.accept_certs;
    settings.transport.dangerous_accept_invalid_hostnames = c.accept_hostnames;
    auto result = check(make_checker({}, "0.1.5", {}, &settings));
    EXPECT_EQ(result.has_value(), c.succeeds) << c.server->url("/") << c.accept_certs << c.accept_hostnames;
    if (!result) {
      EXPECT_EQ(result.error().message(), "error sending request for url (" + c.server->url("/latest.json") + ")");
    }
  }
}

TEST(UpdateCheck, ExpandsTheEndpointTemplate) {
  server().set_routes({{"/linux/x86_64/1.0.0%2B5?kind=rpm", {{"status", 204}}}});
  std::string endpoint = server().url("/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}");
  auto result = check(make_checker({endpoint}, "1.0.0+5"));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/linux/x86_64/1.0.0%2B5?kind=rpm");
  EXPECT_FALSE(result->has_value());
}

TEST(UpdateChecker, NeedsAnEndpoint) {
  auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings_for({}), {});
  ASSERT_FALSE(checker.has_value());
  EXPECT_EQ(checker.error().message(), "Updater does not have any endpoints set.");
  CheckerOptions options;
  options.endpoints = std::vector<std::string>{"https://127.0.0.1:1/"};
  EXPECT_TRUE(build_update_checker("mournvale", *parse_semver("0.1.5"), settings_for({}), {}, options).has_value());
}

// The checker carries the configured transport whole; a caller's timeout,
// proxy or no-proxy choice replaces only its own field.
TEST(UpdateChecker, TransportIsTheConfiguredOneWithTheCallersChoices) {
  UpdaterSettings settings = settings_for({"https://x.invalid/"});
  settings.transport.dangerous_insecure_transport_protocol = true;
  settings.transport.dangerous_accept_invalid_certs = true;
  settings.transport.stall_limit = std::chrono::seconds(5);
  settings.transport.proxy = "http://configured.invalid:3128";
  const TransportSettings configured = settings.transport;

  struct Case {
    const char* name;
    CheckerOptions options;
    TransportSettings expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no choices", {}, configured});
  {
    Case c{"a timeout", {}, configured};
    c.options.timeout = c.expected.timeout = std::chrono::milliseconds(250);
    cases.push_back(c);
  }
  {
    Case c{"a proxy", {}, configured};
    c.options.proxy = c.expected.proxy = "http://caller.invalid:8080";
    cases.push_back(c);
  }
  {
    Case c{"no proxy", {}, configured};
    c.options.no_proxy = c.expected.no_proxy = true;
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings, {}, c.options);
    ASSERT_TRUE(checker.has_value());
    EXPECT_TRUE(checker->transport == c.expected);
    EXPECT_EQ(checker->pubkey, "cHVia2V5");
  }
}

TEST(UpdateChecker, ProgramPathIsTheRunningExecutableWithoutAppImage) {
  auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings_for({"https://x.invalid/"}), {});
  ASSERT_TRUE(checker.has_value());
  EXPECT_EQ(checker->program_path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(checker->arch, "x86_64");
}

// A manifest larger than 1 MiB is not one: announced, sent in full, or sent
// without end, the check stops with one error, reading no further than the
// limit, and no other endpoint is asked.
TEST(UpdateCheck, OversizedManifestStopsTheCheck) {
  // Valid JSON, padded by an unknown member to exactly the limit, and to one
  // byte past it.
  auto padded = [](std::size_t size) {
    json manifest = rpm_manifest("0.2.0");
    manifest["padding"] = "";
    manifest["padding"] = std::string(size - manifest.dump().size(), ' ');
    return manifest.dump();
  };
  const std::string fits = padded(1 << 20), big = padded((1 << 20) + 1);
  ASSERT_EQ(big.size(), (1u << 20) + 1);
  const std::string limit = " is larger than the limit of 1 MiB";
  struct Case {
    const char* name;
    json route;
    std::string message;  // after the URL
  };
  const Case cases[] = {
      {"announced", {{"body", big}}, limit},
      {"not announced", {{"body", big}, {"content_length", nullptr}}, limit},
      {"without end", {{"body", "{"}, {"endless", true}, {"content_length", nullptr}}, limit},
      {"announced small, then without end",
       {{"body", "{"}, {"endless", true}, {"content_length", "100"}},
       " is longer than the 100 bytes its response announced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().set_routes({{"/big.json", c.route}, {"/latest.json", route(rpm_manifest("0.2.0"))}});
    auto result = check(make_checker({server().url("/big.json"), server().url("/latest.json")}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::TooLarge);
    EXPECT_EQ(result.error().message(), "the manifest at " + server().url("/big.json") + c.message);
    ASSERT_EQ(server().requests().size(), 1u);
  }
  // Exactly at the limit is still a manifest.
  server().set_routes({{"/fits.json", {{"body", fits}, {"content_length", nullptr}}}});
  auto result = check(make_checker({server().url("/fits.json")}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());
}

}  // namespace
}  // namespace mv::updater
