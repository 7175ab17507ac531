/*
 * Runs update checks against a shared local HTTPS server and compares the offers, errors and
 * logged requests with what is expected. The usual path is settings and options into
 * `make_checker`, a canned reply into `set_routes`, then `check`, whose result is an error, an
 * empty optional for "no update", or a pending update that `download` can take. Endpoints are
 * tried in order, and much of what is pinned here is which failures move on to the next one and
 * which end the check. The server outlives the single test, so routes have to be set before the
 * check they serve, and the exact request counts rely on `set_routes` starting a new log.
 */
#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include "https_fixture_env.hpp"
#include "signed_release.hpp"
#include "updater/base64.hpp"
#include "updater/download.hpp"

namespace mv::updater {
namespace {

using nlohmann::json;
using test::https_env;
using test::HttpsServer;

// The server belongs to the shared environment, so routes left by an earlier test stay in place
// until the next `set_routes`.
HttpsServer& server() { return *https_env().server; }

// A well-formed signature by the test key, over a file no test downloads;
// made once by the minisign CLI.
const std::string& signature() {
  // Function statics are initialized once, in order, so the folder exists before the release is
  // made in it. The string is a copy and later calls cost nothing.
  static TempDir dir;
  static const std::string text = test::make_release(dir, "signed.bin", "signed").signature;
  return text;
}

// `signature_base64` with the algorithm of its signature line changed to "E"
// followed by `second`.
std::string with_algorithm(const std::string& signature_base64, char second) {
  // A signature file is base64 around text whose second line is base64 again, so changing one byte
  // means decoding twice and encoding twice. The result still parses as a signature file and fails
  // only on its algorithm.
  const auto file = decode_base64(signature_base64).value();
  std::string text(file.begin(), file.end());
  // `end` is searched from `begin`, so the two enclose the second line without its line feed; the
  // comment line before it and the lines after it stay as they were.
  const std::size_t begin = text.find('\n') + 1, end = text.find('\n', begin);
  auto line = decode_base64(text.substr(begin, end - begin)).value();
  // Byte 0 is the "E" and stays; byte 1 tells the algorithms apart. With 'x' the pair becomes
  // "Ex", which the verifier does not know.
  line[1] = static_cast<unsigned char>(second);
  text.replace(begin, end - begin, test::to_base64(std::string(line.begin(), line.end())));
  return test::to_base64(text);
}

// Only endpoints and key are set, so the transport keeps its defaults. The key matches the one
// that `make_release` signs with, which lets offered releases parse and verify.
UpdaterSettings settings_for(std::vector<std::string> endpoints) {
  UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = test::test_pubkey();
  return s;
}

// When `settings` is given, its endpoints are the ones used and the `endpoints` argument is
// ignored, which is why such callers pass `{}`. `version` has to be valid semver, since the parse
// result is dereferenced unchecked.
UpdateChecker make_checker(std::vector<std::string> endpoints, const char* version = "0.1.5",
                           CheckerOptions options = {}, UpdaterSettings* settings = nullptr) {
  // Brings the environment up before the checker is built, even if no endpoint came from
  // `server()`.
  https_env();
  auto checker =
      build_update_checker("mournvale", *parse_semver(version),
                           settings ? *settings : settings_for(std::move(endpoints)), {}, std::move(options));
  // An `ASSERT_` macro returns without a value and so cannot be used in a function that returns a
  // checker.
  EXPECT_TRUE(checker.has_value());
  return std::move(*checker);
}

// The manifest form with one entry per platform. The other form, with `url` and `signature` at the
// top level, is built by hand in ConversionFailureTriesTheNextEndpoint.
json platform_manifest(const std::string& version, const json& platforms) {
  return {{"version", version}, {"notes", "notes"}, {"pub_date", "2024-03-01T12:00:00Z"}, {"platforms", platforms}};
}

// Its only entry is under the key that a checker without a target override looks up first, so the
// platform always matches and the version alone decides. The `.invalid` host is never contacted,
// because a check does not fetch the release.
json rpm_manifest(const std::string& version) {
  return platform_manifest(
      version, {{"linux-x86_64-rpm", {{"url", "https://example.invalid/app.rpm"}, {"signature", signature()}}}});
}

// The body goes in as a string, so the server sends exactly these bytes, whatever the status.
json route(const json& body, int status = 200) { return {{"status", status}, {"body", body.dump()}}; }

// A 204 is a complete answer: success with an empty optional, not an error and not a skipped
// endpoint.
TEST(UpdateCheck, NoContentMeansNoUpdate) {
  auto checker = make_checker({server().url("/latest.json")});
  server().set_routes({{"/latest.json", {{"status", 204}}}});
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(server().requests().size(), 1u);
}

// The running version is 0.1.5. Leading "v"s are dropped, so "vvv0.1.6" counts as 0.1.6. A
// pre-release sorts below its release, which rules out 0.1.5-rc.1 but not 0.2.0-beta.1. Build
// metadata takes part in the order here, although semver precedence ignores it: 0.1.5+1 is newer
// than 0.1.5.
TEST(UpdateCheck, OfferFollowsTheVersionOrder) {
  struct Case {
    const char* manifest_version;
    bool offered;
  };
  const Case cases[] = {
      {"v0.1.5", false},     {"0.1.5", false},   {"0.1.5+1", true}, {"0.2.0-beta.1", true},
      {"0.1.5-rc.1", false}, {"vvv0.1.6", true}, {"0.1.4", false},
  };
  // One checker serves all the cases, so a check must leave nothing behind in it that would sway
  // the next one.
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
  // The checker's own headers are added to the fixed ones; they do not replace them.
  checker.headers = {{"X-Channel", "beta"}};
  server().set_routes({{"/latest.json", {{"status", 204}}}});
  ASSERT_TRUE(check(checker).has_value());
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::string> headers;
  // The server logs headers as name and value pairs. The map is case-sensitive, so the lookups
  // below also pin the spelling of the names as sent.
  for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["User-Agent"], "kestrel-plugin-updater/2.10.1");
  EXPECT_EQ(headers["X-Channel"], "beta");
}

// Follows each input to its place in the result: names and paths from the checker, release data
// from the manifest, and the signature already parsed for the download.
TEST(UpdateCheck, PendingUpdateCarriesTheReleaseAndTheCheckerInputs) {
  UpdaterSettings settings = settings_for({server().url("/latest.json")});
  settings.transport.dangerous_accept_invalid_hostnames = true;
  CheckerOptions options;
  options.args = {"--flag"};
  options.appimage = "/opt/Mournvale.AppImage";
  // The timeout is set so that its absence from the pending update, checked below, means
  // something: it bounds the check and is not handed on to the download. The other transport
  // settings are.
  options.timeout = std::chrono::seconds(30);
  auto checker = make_checker({}, "0.1.5", options, &settings);
  checker.headers = {{"X-Channel", "beta"}};
  // Both keys match this machine, with different URLs and signatures, so the assertions show that
  // the bundle-specific entry wins over the plain one and that its two fields stay together.
  json manifest = platform_manifest(
      "v0.2.0", {{"linux-x86_64-rpm", {{"url", "https://example.invalid/a.rpm"}, {"signature", signature()}}},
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
  // The "v" of the manifest's "v0.2.0" is gone here, while `raw_json` keeps the manifest as it was
  // sent.
  EXPECT_EQ(u.version, "0.2.0");
  ASSERT_TRUE(u.pub_date.has_value());
  EXPECT_EQ(format_rfc3339(*u.pub_date), "2024-03-01T12:00:00Z");
  EXPECT_EQ(u.notes, "notes");
  // `dump` writes the keys of a plain `json` in sorted order, and parsing that text as
  // `ordered_json` keeps the order. The comparison is thus with the document as the server sent
  // it.
  EXPECT_EQ(u.raw_json, nlohmann::ordered_json::parse(manifest.dump()));
  EXPECT_EQ(u.download_url, "https://example.invalid/a.rpm");
  EXPECT_EQ(u.signature, signature());
  EXPECT_EQ(u.headers, (HeaderList{{"X-Channel", "beta"}}));
  EXPECT_FALSE(u.transport.timeout.has_value());
  EXPECT_FALSE(u.transport.dangerous_accept_invalid_certs);
  EXPECT_TRUE(u.transport.dangerous_accept_invalid_hostnames);
  EXPECT_EQ(u.args, std::vector<std::string>{"--flag"});
  // The chosen entry's signature and the configured key, parsed.
  auto expected = parse_release_signature(signature(), test::test_pubkey());
  ASSERT_TRUE(expected.has_value()) << expected.error().message();
  EXPECT_EQ(u.release_signature.key.key_id, expected->key.key_id);
  EXPECT_EQ(u.release_signature.key.key, expected->key.key);
  EXPECT_EQ(u.release_signature.signature.message, expected->signature.message);
  EXPECT_EQ(u.release_signature.signature.key_id, expected->signature.key_id);
  EXPECT_EQ(u.release_signature.signature.signature, expected->signature.signature);
  EXPECT_EQ(u.release_signature.signature.trusted_comment, expected->signature.trusted_comment);
  EXPECT_EQ(u.release_signature.signature.global_signature, expected->signature.global_signature);
}

// The signature of the offered release and the configured key are read by
// the check, the key first: one that cannot be read fails the check with the
// verifier's own error, and the release is never asked for. A release that
// is not offered is not read.
TEST(UpdateCheck, UnreadableSignatureOrKeyFailsTheCheckBeforeTheDownload) {
  const std::string key = test::test_pubkey();
  const std::string good = signature();
  // The bytes 0xff and 0xfe occur in no valid UTF-8, so this decodes as base64 but not as text.
  // The error carries the base64 input, not the decoded bytes.
  const std::string not_text = test::to_base64("untrusted comment: \xff\xfe\n");
  const UpdateError encoding(UpdateErrorKind::SignatureInvalid, "Invalid encoding in minisign data");
  struct Case {
    const char* name;
    std::string pubkey, signature;
    UpdateError expected;
  };
  // Each case stops at a different stage: outer base64, text, minisign structure, algorithm.
  // Symbol 10 is the line feed, and its offset equals the length of the intact string because it
  // sits right after the last character. In the last case the offset is the key's length, not the
  // signature's, which proves that the key is read first.
  const Case cases[] = {
      {"signature with a trailing line feed", key, good + "\n",
       UpdateError(UpdateErrorKind::Base64Invalid, "Invalid symbol 10, offset " + std::to_string(good.size()) + ".")},
      {"signature that is no text", key, not_text, UpdateError(UpdateErrorKind::SignatureNotText, not_text)},
      {"signature that is no minisign signature", key, "c2lnbmF0dXJl", encoding},
      {"signature of an unknown algorithm", key, with_algorithm(good, 'x'),
       UpdateError(UpdateErrorKind::SignatureInvalid,
                   "This signature algorithm is not supported by this implementation")},
      {"key that is no minisign key", "cHVia2V5", good, encoding},
      {"key and signature both unreadable", key + "\n", "c2lnbmF0dXJl",
       UpdateError(UpdateErrorKind::Base64Invalid, "Invalid symbol 10, offset " + std::to_string(key.size()) + ".")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSettings settings = settings_for({server().url("/latest.json")});
    settings.pubkey = c.pubkey;
    auto checker = make_checker({}, "0.1.5", {}, &settings);
    // Both versions run with the same unreadable data. 0.2.0 is newer than 0.1.5, so its signature
    // is read and the check fails; 0.1.5 is not newer, so the check ends in "no update" without
    // touching it.
    for (const char* version : {"0.2.0", "0.1.5"}) {
      json manifest =
          platform_manifest(version, {{"linux-x86_64", {{"url", server().url("/r.bin")}, {"signature", c.signature}}}});
      // The release is really served, so a download made too early would show up as a second
      // request in the log and not as some other error.
      server().set_routes({{"/latest.json", route(manifest)}, {"/r.bin", {{"body", "release"}}}});
      auto result = check(checker);
      if (std::string_view(version) == "0.2.0") {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected) << result.error().message();
      } else {
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_FALSE(result->has_value());
      }
      auto requests = server().requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0]["path"], "/latest.json");
    }
  }
}

// What a check offers downloads and verifies, in both signature forms.
TEST(UpdateCheck, OfferedReleaseDownloadsAndVerifies) {
  TempDir dir;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // 65539 bytes, three past 64 KiB, so that the content does not end on a round block boundary.
    test::Release r = test::make_release(dir, "r.bin", test::random_bytes(64 * 1024 + 3), legacy);
    json manifest =
        platform_manifest("0.2.0", {{"linux-x86_64", {{"url", server().url("/r.bin")}, {"signature", r.signature}}}});
    server().set_routes({{"/latest.json", route(manifest)}, {"/r.bin", {{"body_file", r.file.string()}}}});
    auto found = check(make_checker({server().url("/latest.json")}));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    // The prehashed form signs a digest of the file, the legacy form the file's own bytes. `check`
    // has to record which one it found, since `download` verifies accordingly.
    EXPECT_EQ((*found)->release_signature.over_digest(), !legacy);
    auto release = download(**found, nullptr, nullptr);
    ASSERT_TRUE(release.has_value()) << release.error().message();
    EXPECT_EQ(test::content_of(*release), r.content);
    // Exactly two requests, manifest then release: the check did not fetch the release and the
    // download did not ask for the manifest again.
    auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/r.bin");

    // Another release's signature: parsed, but the file does not verify.
    server().set_routes(
        {{"/latest.json",
          route(platform_manifest("0.2.0",
                                  {{"linux-x86_64", {{"url", server().url("/r.bin")}, {"signature", signature()}}}}))},
         {"/r.bin", {{"body_file", r.file.string()}}}});
    // The check succeeds because this signature is well formed and made by the configured key.
    // Only the file's bytes can show the mismatch, so the error has to come from `download`.
    found = check(make_checker({server().url("/latest.json")}));
    ASSERT_TRUE(found.has_value() && found->has_value());
    release = download(**found, nullptr, nullptr);
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error(), UpdateError(UpdateErrorKind::SignatureInvalid, "The signature verification failed"));
  }
}

// Without an entry for the bundle type, the lookup goes on to the key made of system and
// architecture alone.
TEST(UpdateCheck, FallsBackToThePlainPlatformKey) {
  auto checker = make_checker({server().url("/latest.json")});
  json manifest = platform_manifest(
      "0.2.0", {{"linux-x86_64", {{"url", "https://example.invalid/plain"}, {"signature", signature()}}}});
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->download_url, "https://example.invalid/plain");
}

// The manifest's version equals the running one, so a version comparison made first would report
// "no update". The error shows that the platform is looked up before that. The message lists the
// keys in the order they are tried.
TEST(UpdateCheck, MissingPlatformFailsEvenWithoutANewerRelease) {
  auto checker = make_checker({server().url("/latest.json")});
  json manifest = platform_manifest(
      "0.1.5", {{"darwin-aarch64", {{"url", "https://example.invalid/x"}, {"signature", signature()}}}});
  server().set_routes({{"/latest.json", route(manifest)}});
  auto result = check(checker);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoPlatformMatched);
  EXPECT_EQ(result.error().message(),
            "None of the fallback platforms `[\"linux-x86_64-rpm\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

// The manifest has the entry that would match without an override. An explicit target switches off
// the fallback list, and the error kind differs from the one for that list, since only a single
// key was tried.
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
  // The form without a `platforms` object. The two differ only in `signature`, so that field alone
  // decides whether the reply converts into a release.
  json single = {{"version", "0.2.0"}, {"url", "https://example.invalid/single"}};
  json good = {{"version", "0.2.0"}, {"url", "https://example.invalid/single"}, {"signature", signature()}};
  server().set_routes({{"/a.json", route(single)}, {"/b.json", route(good)}});
  auto one = make_checker({server().url("/a.json")});
  auto result = check(one);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::JsonFormat);
  EXPECT_EQ(result.error().message(), "the `signature` field was not set on the updater response");

  // The failure of the first endpoint is returned only when no later one gives a release.
  // `/b.json` does, so the error from `/a.json` disappears.
  auto two = make_checker({server().url("/a.json"), server().url("/b.json")});
  result = check(two);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->download_url, "https://example.invalid/single");
}

// Month 13 has the right shape but is out of range. The date is not skipped as optional data: one
// that is present but unreadable makes the manifest unusable, even though the version is newer.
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
  // Nothing is expected to listen on port 1, so the connection fails before any HTTP is spoken,
  // and that transport error must not survive a later success.
  auto result = check(make_checker({"https://127.0.0.1:1/latest.json", server().url("/latest.json")}));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());

  result = check(make_checker({"https://127.0.0.1:1/latest.json"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
  EXPECT_EQ(result.error().message(), "error sending request for url (https://127.0.0.1:1/latest.json)");
}

TEST(UpdateCheck, OtherStatusesSkipTheEndpoint) {
  // The 500 carries a perfectly good manifest, so only the status can be the reason for passing it
  // over. A refusal by status leaves no error of its own behind, and with nothing remembered the
  // general "no valid release" is reported.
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

// Unlike JSON that parses but does not convert, a 200 whose body is no JSON ends the check. The
// second endpoint would have offered 0.2.0, and the count of one request shows that it was not
// asked.
TEST(UpdateCheck, BodyThatIsNotJsonStopsTheCheck) {
  server().set_routes(
      {{"/bad.json", {{"status", 200}, {"body", "{not json"}}}, {"/latest.json", route(rpm_manifest("0.2.0"))}});
  auto result = check(make_checker({server().url("/bad.json"), server().url("/latest.json")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "error decoding response body for url (" + server().url("/bad.json") + ")");
  EXPECT_EQ(server().requests().size(), 1u);
}

TEST(UpdateCheck, FollowsAtMostTenRedirects) {
  // The manifest sits at the end of the chain, and the number in the path is how many redirects
  // lie before it: `/chain/10` needs ten and passes, `/chain/11` needs one more and fails. The
  // error names the URL first asked for, not the hop where it stopped.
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
  // A pause of 20 seconds with no byte of the body sent is far beyond the one-second limit set
  // below, so the request can only end by that limit.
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

  // A checker is plain data read anew by each `check`, so its endpoints can be replaced between
  // calls while the stall limit stays.
  checker.endpoints = {server().url("/stalled.json")};
  result = check(checker);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "error sending request for url (" + server().url("/stalled.json") + ")");

  // About two seconds in pieces, each well within the limit.
  checker.endpoints = {server().url("/slow.json")};
  // The transfer as a whole takes longer than the limit. It succeeds only because the limit
  // measures silence between pieces and not total time.
  result = check(checker);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->has_value());
}

// Settings that name no stall limit get the constant. The bounds keep it from being zero or long
// enough to look like a hang.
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
  // Both servers offer the same update, so a difference in the results can come only from the TLS
  // handshake.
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
  // The route's key includes the query, so the server gives this 204 only if each placeholder was
  // filled in. The "+" of 1.0.0+5 has to arrive as %2B, because a bare "+" is often read as a
  // space.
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
  // A caller's endpoints count towards the requirement even when the settings have none. Building
  // succeeds although nothing answers at this address, because an endpoint is first contacted by
  // `check`.
  options.endpoints = std::vector<std::string>{"https://127.0.0.1:1/"};
  EXPECT_TRUE(build_update_checker("mournvale", *parse_semver("0.1.5"), settings_for({}), {}, options).has_value());
}

// The checker carries the configured transport whole; a caller's timeout,
// proxy or no-proxy choice replaces only its own field.
TEST(UpdateChecker, TransportIsTheConfiguredOneWithTheCallersChoices) {
  // Each field set here is meant to differ from its default, so that one dropped on the way to the
  // checker makes the comparison with `configured` fail.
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
    // The chained assignment puts the same value into the caller's choice and the expected
    // transport, so the two cannot drift apart. The other fields of `expected` stay as configured.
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
    // The configured proxy remains in the expected transport: `no_proxy` is a field of its own and
    // does not clear the address.
    c.options.no_proxy = c.expected.no_proxy = true;
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings, {}, c.options);
    ASSERT_TRUE(checker.has_value());
    EXPECT_TRUE(checker->transport == c.expected);
    EXPECT_EQ(checker->pubkey, test::test_pubkey());
  }
}

TEST(UpdateChecker, ProgramPathIsTheRunningExecutableWithoutAppImage) {
  auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings_for({"https://x.invalid/"}), {});
  ASSERT_TRUE(checker.has_value());
  // `/proc/self/exe` is a link to the running binary, and `canonical` resolves it, so the stored
  // path is the real file.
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
    // The member is first added empty so that its name and punctuation are already in the measured
    // length; the rest is filled with spaces, which JSON does not escape and which take one byte
    // each. A manifest of 700 bytes would get 1048576 - 700 = 1047876 spaces. `size` must not be
    // below the unpadded length, or the unsigned subtraction wraps.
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
  // A null `content_length` leaves the length unannounced, so the limit has to be enforced while
  // reading. In the last case the announced 100 bytes are within the limit, and the reply is cut
  // off for exceeding its own announcement instead, with the same error kind.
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
    // The good second endpoint is there to be left alone: an oversized reply ends the check,
    // unlike a transport failure or a refusing status.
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
