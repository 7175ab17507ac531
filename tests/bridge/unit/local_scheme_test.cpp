/*
 * Checks how a local URL becomes a response made from stored files, together with related text and
 * type helpers. Requests go through handle_local_request with a content source, security settings
 * and a window origin; some tests use the built-in assets, others a small map of files. The policy
 * tests follow nonce tokens from the page text into the Content-Security-Policy header, where the
 * same numbers must turn up. The remaining tables cover content types, origins, percent decoding
 * and the repair of ill-formed UTF-8.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "bridge/content_sniffer.hpp"
#include "bridge/csp_policy.hpp"
#include "bridge/local_scheme.hpp"
#include "bridge/text_decoding.hpp"

namespace {

using namespace mv;
using namespace mv::bridge;

const std::string kOrigin = "https://play.example";

std::string text(const std::vector<unsigned char>& body) { return {body.begin(), body.end()}; }
std::vector<unsigned char> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Default security settings add no headers here, which is why the parameterized test can expect
// exactly two.
LocalSchemeSettings builtin_settings() {
  return {LocalContent::from(AssetTable::builtin()), SecuritySettings{}, kOrigin};
}

// A content source made of plain files, with per-page hashes.
LocalContent files(std::map<std::string, std::string> entries, std::vector<CspHash> hashes = {}) {
  // Both lambdas own copies, so the content source stays usable after the arguments are gone. Keys
  // must match in full, leading slash included, and a miss gives nullopt. The same hashes are
  // returned whichever page is asked for.
  return {
      .get_asset = [entries](std::string_view key) -> std::optional<std::vector<unsigned char>> {
        auto it = entries.find(std::string(key));
        if (it == entries.end()) return std::nullopt;
        return bytes(it->second);
      },
      .csp_hashes = [hashes](std::string_view) { return hashes; },
  };
}

// served_key names the asset whose bytes must come back, which can differ from the path in the
// URL.
struct LocalCase {
  const char* uri;
  const char* served_key;
  const char* content_type;
};

class LocalRequest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalRequest, ServesTheFileWithItsHeaders) {
  const auto& c = GetParam();
  auto response = handle_local_request(c.uri, builtin_settings());
  // Expected bytes come from the table the handler serves from, so the assets can be edited
  // without touching this test.
  auto expected = AssetTable::builtin().get_asset(c.served_key);
  ASSERT_TRUE(expected);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, *expected);
  Headers want = {{"Access-Control-Allow-Origin", kOrigin}, {"Content-Type", c.content_type}};
  EXPECT_EQ(response.headers, want);
}

// Query and fragment are dropped and escapes decoded, so %69ndex%2Ehtml finds index.html. The path
// /test finds /test.html, while an unknown route gets the index page. A host other than localhost
// also gets the index page, even for /test.html, which does exist. For picture.svg the body is the
// index page but the type follows the requested name.
INSTANTIATE_TEST_SUITE_P(
    Paths, LocalRequest,
    ::testing::Values(LocalCase{"kestrel://localhost", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost/", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost/index.html?x=1&y=2#top", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost/some/deep/route", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost/picture.svg", "/index.html", "image/svg+xml"},
                      LocalCase{"kestrel://localhost/%69ndex%2Ehtml", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost//", "/index.html", "text/html"},
                      LocalCase{"kestrel://otherhost/test.html", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost.example/test.html", "/index.html", "text/html"},
                      LocalCase{"kestrel://localhost/test", "/test.html", "text/html"},
                      LocalCase{"kestrel://localhost/test.html?q#f", "/test.html", "text/html"}));

TEST(LocalScheme, MissingAssetIsA500WithExactlyTwoHeaders) {
  SecuritySettings security;
  security.response_headers = Headers{{"X-Content-Type-Options", "nosniff"}};
  // There is no index page in this source, so the fallback has nothing to serve. The configured
  // nosniff header must not show up in the error, and the message names the path without its outer
  // slashes.
  LocalSchemeSettings settings{files({{"/app.js", "x"}}), security, kOrigin};
  auto response = handle_local_request("kestrel://localhost/missing.js/", settings);
  EXPECT_EQ(response.status, 500);
  Headers want = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", kOrigin}};
  EXPECT_EQ(response.headers, want);
  EXPECT_EQ(text(response.body), "asset not found: missing.js");
}

TEST(LocalScheme, SecurityHeadersComeInTheFixedOrderBeforeTheOrigin) {
  SecuritySettings security;
  // Configured out of order on purpose of the comparison: the lists are compared in sequence, so
  // the credentials header has to move to the front and the custom one behind the known ones.
  security.response_headers = Headers{{"X-Content-Type-Options", "nosniff"},
                                      {"Cross-Origin-Opener-Policy", "same-origin"},
                                      {"Access-Control-Allow-Credentials", "true"},
                                      {"Kestrel-Custom-Header", "a=b"}};
  LocalSchemeSettings settings{files({{"/index.html", "<!doctype html><p>"}}), security, kOrigin};
  auto response = handle_local_request("kestrel://localhost/", settings);
  Headers want = {{"Access-Control-Allow-Credentials", "true"}, {"Cross-Origin-Opener-Policy", "same-origin"},
                  {"X-Content-Type-Options", "nosniff"},        {"Kestrel-Custom-Header", "a=b"},
                  {"Access-Control-Allow-Origin", kOrigin},     {"Content-Type", "text/html"}};
  EXPECT_EQ(response.headers, want);
}

TEST(LocalScheme, NonHtmlFilesAreServedAsStoredByTheirTypeWithoutPolicy) {
  // The length is given because the data holds NULs: 8 signature bytes, 4 length bytes and the 4
  // letters IHDR make 16.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  SecuritySettings security;
  // A policy has to be configured, or its absence from these responses would prove nothing.
  security.content_security_policy = CspPolicy{std::string("default-src 'self'")};
  LocalSchemeSettings settings{files({{"/index.html", "<!DOCTYPE html>"},
                                      {"/logo.txt", png},
                                      {"/app.js", "let a = '<html>';"},
                                      {"/style.css", "body{}"},
                                      {"/raw.bin", "\xff\xfe__KESTREL_SCRIPT_NONCE__"}}),
                               security, kOrigin};
  // The stored bytes outrank the name: logo.txt would be text/plain by extension but carries a PNG
  // signature. The tag inside app.js is not at the start, so it does not turn the script into
  // HTML.
  struct Case {
    const char* uri;
    const char* type;
  } cases[] = {{"kestrel://localhost/logo.txt", "image/png"},
               {"kestrel://localhost/app.js", "text/javascript"},
               {"kestrel://localhost/style.css", "text/css"},
               {"kestrel://localhost/raw.bin", "application/octet-stream"}};
  for (const auto& c : cases) {
    auto response = handle_local_request(c.uri, settings);
    EXPECT_EQ(find_header(response.headers, "Content-Type"), c.type) << c.uri;
    EXPECT_FALSE(find_header(response.headers, "Content-Security-Policy")) << c.uri;
  }
  // The file is not valid UTF-8 and contains a nonce token. Getting it back byte for byte shows
  // that neither text repair nor token replacement was applied.
  EXPECT_EQ(text(handle_local_request("kestrel://localhost/raw.bin", settings).body),
            "\xff\xfe__KESTREL_SCRIPT_NONCE__");
}

TEST(LocalScheme, ExtensionTable) {
  // Only the part after the last dot counts, and case matters, so a.tar.gz and a.JS both fall back
  // to text/html. A name without a dot is itself taken as the extension: "css" gives text/css.
  std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},          {"a.less", "text/css"},
      {"a.sass", "text/css"},         {"a.styl", "text/css"},
      {"a.csv", "text/csv"},          {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},    {"a.mjs", "text/javascript"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},         {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},   {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},        {"a.html", "text/html"},
      {"a.JS", "text/html"},          {"css", "text/css"},
      {"a.tar.gz", "text/html"},      {"", "text/html"},
  };
  for (auto [name, type] : cases) EXPECT_EQ(content_type_for_name(name), type) << name;
}

TEST(LocalScheme, WindowOrigin) {
  // A port is dropped when it is the scheme's default, 443 for https or 80 for http, and kept
  // otherwise. URLs without a host-based origin, and text that is no URL, give the string "null".
  std::pair<const char*, const char*> cases[] = {
      {"https://play.mournvale.com/", "https://play.mournvale.com"},
      {"http://127.0.0.1:47801/", "http://127.0.0.1:47801"},
      {"https://example.com:443/a?b", "https://example.com"},
      {"http://example.com:80", "http://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://[::1]:8000/", "http://[::1]:8000"},
      {"kestrel://localhost/index.html", "kestrel://localhost"},
      {"about:blank", "null"},
      {"file:///tmp/page.html", "null"},
      {"not a url", "null"},
  };
  for (auto [url, origin] : cases) EXPECT_EQ(window_origin(url), origin) << url;
}

// Collects the digits of each nonce in the order of the header. The regex is a named local because
// the iterator refers to it for the whole loop.
std::vector<std::string> nonces_in(const std::string& s) {
  std::vector<std::string> out;
  std::regex nonce("'nonce-([0-9]+)'");
  for (std::sregex_iterator it(s.begin(), s.end(), nonce), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST(LocalScheme, NonceTokensBecomeFreshNoncesListedInThePolicy) {
  SecuritySettings security;
  // The stray spaces and the trailing semicolon must disappear, and the directives come out sorted
  // by name: default-src, img-src, script-src, style-src.
  security.content_security_policy =
      CspPolicy{std::string(" default-src 'self' ;script-src https://cdn.example; img-src data:;")};
  // Script and style hashes are mixed to show that each goes to its own directive. No style-src is
  // configured, so one is created, starting with 'self'.
  std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'sha256-AAA'"},
                                 {CspHash::Kind::Style, "'sha256-BBB'"},
                                 {CspHash::Kind::Script, "'sha256-CCC'"}};
  LocalSchemeSettings settings{files({{"/index.html",
                                       "<!DOCTYPE html><script nonce=\"__KESTREL_SCRIPT_NONCE__\"></script>"
                                       "<script nonce=\"__KESTREL_SCRIPT_NONCE__\"></script>"}},
                                     hashes),
                               security, kOrigin};
  auto response = handle_local_request("kestrel://localhost/", settings);
  std::string body = text(response.body);
  // The match refers into body, so body must stay unchanged as long as m is used.
  std::smatch m;
  // The dot does not match line breaks, so this pattern needs the page to be a single line.
  ASSERT_TRUE(std::regex_match(body, m, std::regex(R"re(.*nonce="([0-9]+)".*nonce="([0-9]+)".*)re")));
  // Two tokens of the same kind still get separate numbers, and the header has to list both.
  EXPECT_NE(m[1], m[2]);
  auto header = find_header(response.headers, "Content-Security-Policy");
  ASSERT_TRUE(header);
  // The order within script-src is the configured source, the added 'self', the nonces as they
  // occur in the page, then the hashes in the order supplied.
  std::string want = "default-src 'self'; img-src data:; script-src https://cdn.example 'self' 'nonce-" + m[1].str() +
                     "' 'nonce-" + m[2].str() + "' 'sha256-AAA' 'sha256-CCC'; style-src 'self' 'sha256-BBB'";
  EXPECT_EQ(*header, want);
}

TEST(LocalScheme, GuardKeepsDirectivesAndTokensAsConfigured) {
  std::string html = "<p>__KESTREL_SCRIPT_NONCE__ __KESTREL_STYLE_NONCE__</p>";
  CspPolicy policy = CspDirectives{{"script-src", {"'self'"}}, {"style-src", {"'none'"}}};

  // apply_csp edits the page text in place, so each call gets its own copy. With the guard set to
  // true, neither the text nor any directive may change.
  std::string all = html;
  EXPECT_EQ(*apply_csp(all, policy, CspModificationGuard{true}, {}), "script-src 'self'; style-src 'none'");
  EXPECT_EQ(all, html);

  std::string some = html;
  // Guarding style-src alone leaves its token in the page and its 'none' in the header, while the
  // script token is replaced and its nonce listed.
  auto header = *apply_csp(some, policy, CspModificationGuard{std::vector<std::string>{"style-src"}}, {});
  auto nonces = nonces_in(header);
  ASSERT_EQ(nonces.size(), 1u);
  EXPECT_EQ(header, "script-src 'self' 'nonce-" + nonces[0] + "'; style-src 'none'");
  EXPECT_EQ(some, "<p>" + nonces[0] + " __KESTREL_STYLE_NONCE__</p>");

  // Without tokens or hashes no directive is added, so default-src stays alone even with the guard
  // off.
  std::string none = "<p>no tokens</p>";
  EXPECT_EQ(*apply_csp(none, CspPolicy{std::string("default-src 'self'")}, false, {}), "default-src 'self'");
}

TEST(ContentSniffer, Signatures) {
  // Samples with NULs carry explicit lengths, or they would be cut at the first one. The MP4
  // literal is split because the f of ftyp is a hex digit and would otherwise be read into the
  // \x18 escape. A byte order mark and blanks before the doctype are skipped, but <htmlx> fails
  // since the tag name must end after html, and the letters BM alone do not make a bitmap.
  struct Case {
    std::string bytes;
    std::optional<std::string_view> type;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {"GIF89a..", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
      {std::string("\0\0\0\x18"
                   "ftypmp42",
                   12),
       "video/mp4"},
      {"%PDF-1.7", "application/pdf"},
      {"wOF2....", "font/woff2"},
      {"<!DOCTYPE html>\n<html>", "text/html"},
      {"\xef\xbb\xbf \n\t<!doctype HTML>", "text/html"},
      {"<html lang=en>", "text/html"},
      {"<HTML>", "text/html"},
      {"<htmlx>", std::nullopt},
      {"<!DOCTYPE svg>", std::nullopt},
      {"body { color: red }", std::nullopt},
      {"BMW is a car", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(sniff_content_type(b), c.type) << c.bytes;
  }
}

TEST(TextDecoding, PercentEscapesAndInvalidUtf8) {
  // Malformed escapes stay as they are. Valid ones are first decoded to bytes and then repaired as
  // UTF-8, so %E2%82, one sequence cut short, gives a single U+FFFD, written EF BF BD.
  std::pair<std::string, std::string> cases[] = {
      {"%69ndex%2Ehtml", "index.html"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"a%zzb%", "a%zzb%"},
      {"%FF", "\xef\xbf\xbd"},
      {"%E2%82", "\xef\xbf\xbd"},
      {"100%25", "100%"},
      {"plugin%3Aapp%7Cversion", "plugin:app|version"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
  // NUL is ordinary text here. The stray 80 grows from one byte to three, which takes the length
  // from 4 to 6.
  EXPECT_EQ(utf8_lossy(std::string("a\0b\x80", 4)), std::string("a\0b\xef\xbf\xbd", 6));
}

// One U+FFFD per maximal subpart of an ill-formed sequence: a second byte
// outside the lead's range starts a fault of its own.
TEST(TextDecoding, MaximalSubpartsOfIllFormedSequences) {
  const std::string r = "\xef\xbf\xbd";
  // After F4 only 80 to 8F may follow. F4 8F BF is therefore a possible sequence cut short and
  // gives one replacement, while in F4 90 80 80 the lead fails at once and each later byte is a
  // fault too, giving four. In E2 82 x the broken pair is replaced once and the x survives.
  std::pair<std::string, std::string> cases[] = {
      {"\xe0\x80", r + r},          // overlong: 80 cannot follow E0
      {"\xe0\xa0", r},              // a truncated but possible sequence
      {"\xed\xa0\x80", r + r + r},  // a surrogate
      {"\xf0\x80\x80\x80", r + r + r + r},
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xf4\x8f\xbf", r},
      {"\xc0\xaf", r + r},
      {"\xe2\x82x", r + "x"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
