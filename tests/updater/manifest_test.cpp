/*
 * Pins down how update manifests are read, from JSON text to the release picked for a platform.
 * Texts go through parse_json_document, which also notes duplicate keys, and then through
 * to_release_manifest, which checks types, versions, dates and the two release forms. Many tests
 * compare the exact error text, so a reworded message or a changed order of checks fails here.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace mv::updater {
namespace {

// Converts JSON text; the error text on failure.
std::expected<ReleaseManifest, std::string> convert(std::string_view text) {
  // Syntax errors get the prefix "JSON: ", so an expected message without it shows that the text
  // parsed and the conversion refused it.
  auto doc = parse_json_document(text);
  if (!doc) return std::unexpected("JSON: " + doc.error());
  return to_release_manifest(*doc);
}

// A bare member without outer braces or comma. Cases splice it in as the last member, so that the
// release part is valid and only the tested field is wrong.
const char* const kPlat = R"("platforms":{"linux-x86_64":{"url":"https://h.invalid/a","signature":"c2ln"}})";

// An empty error means that some message is required but its wording is left open, as for the URL
// that does not parse.
struct ErrorCase {
  std::string json;
  std::string error;
};

TEST(Manifest, ConversionErrors) {
  const std::string p = kPlat;
  // `name` is a second spelling of `version`, so having both counts as a duplicate of `version` in
  // either order. A null `platforms` equals a missing one and leads to the single-release form,
  // where `url` is checked before `signature`. A manifest may also be an array of exactly six
  // elements: five fail on the length, while six with a null at the end get past it and fail on
  // the signature.
  const ErrorCase cases[] = {
      {R"({})", "missing field `version`"},
      {R"({"notes":"n"})", "missing field `version`"},
      {R"({"version":1})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1.0"})", "unexpected end of input while parsing patch version number"},
      {R"({"version":"01.0.0"})", "invalid leading zero in major version number"},
      {R"({"version":"1.0.0","version":"1.0.1",)" + p + "}", "duplicate field `version`"},
      {R"({"version":"1.0.0","name":"1.0.1",)" + p + "}", "duplicate field `version`"},
      {R"({"name":"1.0.0","version":"1.0.1",)" + p + "}", "duplicate field `version`"},
      {R"({"version":"1.0.0","notes":"a","notes":"b",)" + p + "}", "duplicate field `notes`"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h.invalid/a","url":"https://h.invalid/b","signature":"s"}}})",
       "duplicate field `url`"},
      {R"({"version":"1.0.0","platforms":{"k":{"url":"https://h.invalid/a","signature":"s"},"k":{"url":"https://h.invalid/b","signature":"s"}}})",
       "duplicate field `k`"},
      {R"({"version":"1.0.0","notes":5,)" + p + "}", "invalid type: integer `5`, expected a string"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
      {R"({"version":"1.0.0","platforms":{"k":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.0.0","platforms":{"k":{"url":"https://h.invalid/a"}}})", "missing field `signature`"},
      {R"({"version":"1.0.0","platforms":{"k":["https://h.invalid/a"]}})",
       "invalid length 1, expected an array of 2 elements"},
      {R"({"version":"1.0.0","platforms":{"k":{"url":"not a url","signature":"s"}}})", ""},
      {R"({"version":"1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":null,"signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://h.invalid/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://h.invalid/a","signature":null})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","pub_date":"2024-13-01T00:00:00Z"})",
       "invalid value for `pub_date`: the 'month' component could not be parsed"},
      {R"({"version":"1.0.0","pub_date":"2024-01-01 00:00:00Z"})",
       "invalid value for `pub_date`: a character literal was not valid"},
      {R"({"version":"1.0.0","pub_date":5})", "invalid type: integer `5`, expected a string"},
      {R"(["1.0.0",null,null,null,"https://h.invalid/a"])",
       "invalid length 5, expected a manifest array of 6 elements"},
      {R"(["1.0.0",null,null,null,"https://h.invalid/a",null])",
       "the `signature` field was not set on the updater response"},
      {R"("1.0.0")", "invalid type: string \"1.0.0\", expected a release manifest object"},
  };
  for (const auto& c : cases) {
    auto m = convert(c.json);
    // Stops the test here, because calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(m.has_value()) << c.json;
    if (!c.error.empty()) {
      EXPECT_EQ(m.error(), c.error) << c.json;
    } else {
      EXPECT_FALSE(m.error().empty()) << c.json;
    }
  }
}

// The record comes first, then the date, then the single-release fields.
TEST(Manifest, CheckOrder) {
  EXPECT_EQ(convert(R"({"pub_date":"bad"})").error(), "missing field `version`");
  // `url` is missing as well, so this message shows that the date is looked at before the
  // single-release fields.
  EXPECT_EQ(convert(R"({"version":"1.0.0","pub_date":"bad"})").error(),
            "invalid value for `pub_date`: the 'year' component could not be parsed");
  // A wrong type in `notes` is found while the record is read, which comes before the text of the
  // date is parsed.
  EXPECT_EQ(convert(R"({"version":"1.0.0","notes":1,"pub_date":"bad"})").error(),
            "invalid type: integer `1`, expected a string");
}

TEST(Manifest, PerPlatformForm) {
  auto m = convert(R"({"name":"vv1.2.3-rc.1+7","notes":"Fixes","pub_date":"2024-03-01T12:30:00.5+01:00",)"
                   R"("url":5,"signature":[],"extra":{"x":1},"extra":2,)"
                   R"("platforms":{"linux-x86_64-rpm":{"url":"https://h.invalid/a.rpm","signature":"c2ln","more":1},)"
                   R"("linux-x86_64":["https://h.invalid/a","b3RoZXI="]}})");
  // Top-level `url` and `signature` are ignored beside `platforms`, but still have to be of their type.
  ASSERT_FALSE(m.has_value());
  // The same manifest without the two mistyped fields. The repeated `extra` does no harm, since a
  // duplicate of an unknown key is not an error.
  m = convert(R"({"name":"vv1.2.3-rc.1+7","notes":"Fixes","pub_date":"2024-03-01T12:30:00.5+01:00",)"
              R"("extra":{"x":1},"extra":2,)"
              R"("platforms":{"linux-x86_64-rpm":{"url":"https://h.invalid/a.rpm","signature":"c2ln","more":1},)"
              R"("linux-x86_64":["https://h.invalid/a","b3RoZXI="]}})");
  ASSERT_TRUE(m.has_value()) << m.error();
  // Both leading "v" characters are dropped, and the pre-release and build parts are kept.
  EXPECT_EQ(m->version.to_string(), "1.2.3-rc.1+7");
  EXPECT_EQ(m->notes, "Fixes");
  ASSERT_TRUE(m->pub_date.has_value());
  // The half second and the +01:00 offset survive the round trip; the date is not normalised to
  // UTC.
  EXPECT_EQ(format_rfc3339(*m->pub_date), "2024-03-01T12:30:00.5+01:00");
  EXPECT_EQ(m->release_for("linux-x86_64-rpm"), (PlatformRelease{"https://h.invalid/a.rpm", "c2ln"}));
  // This entry was written as a two-element array, URL first and signature second.
  EXPECT_EQ(m->release_for("linux-x86_64"), (PlatformRelease{"https://h.invalid/a", "b3RoZXI="}));
  // The lookup is exact: a missing "-deb" key does not fall back to the plain "linux-x86_64"
  // entry.
  EXPECT_EQ(m->release_for("linux-x86_64-deb"), std::nullopt);
}

TEST(Manifest, SingleReleaseServesEveryKey) {
  auto m = convert(R"({"version":"1.0.0","notes":null,"pub_date":null,"platforms":null,)"
                   R"("url":"https://h.invalid/app","signature":"c2ln"})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_FALSE(m->notes.has_value());
  EXPECT_FALSE(m->pub_date.has_value());
  // Without `platforms` there is one release, and the key passed in makes no difference.
  EXPECT_EQ(m->release_for("anything"), (PlatformRelease{"https://h.invalid/app", "c2ln"}));

  // The array form goes by position: version, notes, date, platforms, URL, signature. The null in
  // fourth place selects the single release.
  auto a = convert(R"(["1.0.0","n","2024-01-01T00:00:00Z",null,"https://h.invalid/app","c2ln"])");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->release_for("linux-x86_64"), (PlatformRelease{"https://h.invalid/app", "c2ln"}));
}

// Leading lower-case "v" characters are dropped, then the text must be a
// semantic version; the error is the version parser's for what is left.
TEST(Manifest, ReleaseVersionMayLeadWithV) {
  struct Case {
    const char* text;
    const char* version;  // nullptr: refused
    const char* parsed;   // what the version parser is given
  };
  // Only the start of the text is stripped, so the "v" in "1.2.3-v1" stays. An upper-case "V" or a
  // space in front stops the stripping, and a space after the "v" is left for the parser to
  // refuse.
  const Case cases[] = {
      {"1.2.3", "1.2.3", "1.2.3"},
      {"v1.2.3", "1.2.3", "1.2.3"},
      {"vvv1.2.3-rc.1+7", "1.2.3-rc.1+7", "1.2.3-rc.1+7"},
      {"1.2.3-v1", "1.2.3-v1", "1.2.3-v1"},
      {"V1.2.3", nullptr, "V1.2.3"},
      {" v1.2.3", nullptr, " v1.2.3"},
      {"v 1.2.3", nullptr, " 1.2.3"},
      {"v", nullptr, ""},
      {"v1.2", nullptr, "1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_release_version(c.text);
    if (c.version) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->to_string(), c.version);
    } else {
      ASSERT_FALSE(got.has_value());
      // The expected text is taken from parse_semver itself. For "v" that is the error for an
      // empty string, and for "v1.2" the error for "1.2".
      EXPECT_EQ(got.error(), parse_semver(c.parsed).error());
    }
  }
}

TEST(JsonDocument, RecordsDuplicatesByPointer) {
  auto doc = parse_json_document(R"({"a":[{"b":1,"b":2},{"c/d":1,"c/d":2}],"a~":0,"a~":1})");
  ASSERT_TRUE(doc.has_value());
  // Paths are JSON Pointers: array positions are path steps, "/" in a key becomes "~1" and "~"
  // becomes "~0". So "c/d" in the second element of "a" gives "/a/1/c~1d".
  EXPECT_EQ(doc->duplicates, (std::set<std::string>{"/a/0/b", "/a/1/c~1d", "/a~0"}));
  // A duplicate does not stop the parse; the last value wins.
  EXPECT_EQ(doc->value["a"][0]["b"], 2);
  EXPECT_FALSE(parse_json_document("{\"a\":1").has_value());
  // Text after the end of the document is refused too.
  EXPECT_FALSE(parse_json_document("[1,2] x").has_value());
}

// What an update host could send that the shared JSON reader refuses: the
// document does not parse, so the check stops with a decode error.
TEST(JsonDocument, RefusesHostileText) {
  const std::string manifest = std::string(R"({"version":"0.2.0",)") + kPlat + "}";
  // The brackets are balanced and the rest is a valid manifest, so the depth is the only thing to
  // refuse.
  std::string deep =
      R"({"version":"0.2.0","extra":)" + std::string(80'000, '[') + std::string(80'000, ']') + "," + kPlat + "}";
  // The junk string needs its explicit length of 5, because it begins with a NUL and would
  // otherwise be empty. 1e9999 lies beyond the range of a double.
  const std::pair<std::string, std::string> cases[] = {
      {manifest + std::string("\0junk", 5), "unexpected NUL byte"},
      {deep, "nested deeper than 128 levels"},
      {R"({"version":"0.2.0","n":1e9999})", "number overflow"},
  };
  // The base text is accepted, which ties the first refusal below to the bytes appended to it.
  ASSERT_TRUE(convert(manifest).has_value());
  for (const auto& [text, message] : cases) {
    auto doc = parse_json_document(text);
    ASSERT_FALSE(doc.has_value()) << message;
    EXPECT_NE(doc.error().find(message), std::string::npos) << doc.error();
  }
}

}  // namespace
}  // namespace mv::updater
