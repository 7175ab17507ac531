/*
 * Checks how the updater turns an endpoint template into a request URL. The version text is
 * percent-encoded first, then placeholders are replaced, and the result has to parse as an
 * absolute URL. Failures come back as an error value, so the tests check for a value before they
 * read it.
 */
#include "updater/endpoint_template.hpp"

#include <gtest/gtest.h>

namespace mv::updater {
namespace {

TEST(EndpointTemplate, EncodesTheVersionText) {
  EXPECT_EQ(encode_version_text("1.0.0+5"), "1.0.0%2B5");
  EXPECT_EQ(encode_version_text("1.0.0-rc.1"), "1.0.0-rc.1");
  // The explicit length of 7 covers the raw bytes: control bytes and non-ASCII bytes are encoded
  // one by one, while the space and the tilde stay.
  EXPECT_EQ(encode_version_text(std::string("a\x01\x7f\xc3\xa9 ~", 7)), "a%01%7F%C3%A9 ~");
}

TEST(EndpointTemplate, ReplacesBothSpellings) {
  const TemplateValues values{"1.0.0+5", "linux", "x86_64", "rpm"};
  const std::pair<const char*, const char*> cases[] = {
      {"https://u.invalid/desktop/latest.json", "https://u.invalid/desktop/latest.json"},
      {"https://u.invalid/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}",
       "https://u.invalid/linux/x86_64/1.0.0%2B5?kind=rpm"},
      {"https://u.invalid/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v={{current_version}}&v2={{current_version}}",
       "https://u.invalid/linux-x86_64?v=1.0.0%2B5&v2=1.0.0%2B5"},
      {"HTTPS://u.invalid/{{bundle_type}}", "https://u.invalid/rpm"},
      {"https://u.invalid/{{unknown}}", "https://u.invalid/{{unknown}}"},
  };
  for (const auto& [endpoint, expected] : cases) {
    auto url = expand_endpoint(endpoint, values);
    ASSERT_TRUE(url.has_value()) << endpoint << ": " << url.error();
    EXPECT_EQ(*url, expected);
  }
}

TEST(EndpointTemplate, RefusesWhatIsNoURL) {
  const TemplateValues values{"1.0.0", "linux", "x86_64", "rpm"};
  EXPECT_FALSE(expand_endpoint("not a url", values).has_value());
  EXPECT_FALSE(expand_endpoint("/relative/path", values).has_value());
  // A target override that breaks the URL is caught after the replacement.
  const TemplateValues bad_target{"1.0.0", "%zz", "x86_64", "rpm"};
  // The target goes in unencoded, so "%zz" remains an invalid escape.
  EXPECT_FALSE(expand_endpoint("https://u.invalid/{{target}}", bad_target).has_value());
}

}  // namespace
}  // namespace mv::updater
