/*
 * Checks how the updater's settings are read from JSON: which inputs are refused and with what
 * text, which spellings of the flags are accepted, and what absent or unknown keys lead to.
 * parse_updater_settings returns settings or an error text, and plugin_config_error wraps such a
 * text into the message that names the plugin.
 */
#include <gtest/gtest.h>

#include "core/updater_settings.hpp"

namespace {

using nlohmann::json;

// Stands in every input that is not about a missing key; the parser must hand it back unchanged.
const std::string kKey = "dW50cnVzdGVkIGNvbW1lbnQ=";

struct ErrorCase {
  const char* name;
  json input;
  std::string error;  // exact text, or a prefix when `prefix_only`
  bool prefix_only = false;
};

TEST(ParseUpdaterSettings, RefusesWithTheExactTexts) {
  // Every endpoint has to pass, so one http address after an https one is enough for a refusal.
  // Setting the insecure transport flag to false has the same effect as leaving it out.
  const ErrorCase cases[] = {
      {"missing pubkey", {{"endpoints", {"https://u.example/latest.json"}}}, "missing field `pubkey`"},
      {"http endpoint",
       {{"endpoints", {"http://u.example/latest.json"}}, {"pubkey", kKey}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"second endpoint http",
       {{"endpoints", {"https://a.example/x", "http://b.example/y"}}, {"pubkey", kKey}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http with flag false",
       {{"endpoints", {"http://u.example/"}}, {"pubkey", kKey}, {"dangerousInsecureTransportProtocol", false}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"json null", nullptr, "invalid type: null", true},
      {"bad url", {{"endpoints", {"not a url"}}, {"pubkey", kKey}}, "", true},
      {"relative url", {{"endpoints", {"/desktop/latest.json"}}, {"pubkey", kKey}}, "", true},
  };
  for (const auto& c : cases) {
    auto r = mv::parse_updater_settings(c.input);
    ASSERT_FALSE(r.has_value()) << c.name;
    // rfind with position 0 can only match at the start, which makes it a prefix test. An empty
    // prefix matches any text, so for the two bad addresses the check that the error is not empty
    // is what counts.
    if (c.prefix_only)
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_FALSE(r.error().empty()) << c.name;
  }
}

TEST(ParseUpdaterSettings, AcceptsBothSpellingsOfTheFlags) {
  const char* camel[] = {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
                         "dangerousAcceptInvalidHostnames"};
  const char* kebab[] = {"dangerous-insecure-transport-protocol", "dangerous-accept-invalid-certs",
                         "dangerous-accept-invalid-hostnames"};
  for (const auto* names : {camel, kebab}) {
    // The plain http endpoint is accepted only because the loop below sets the insecure transport
    // flag; without it this input is refused as in the table above.
    json in = {{"endpoints", {"http://u.example/latest.json"}}, {"pubkey", kKey}};
    for (int i = 0; i < 3; ++i) in[names[i]] = true;
    auto r = mv::parse_updater_settings(in);
    ASSERT_TRUE(r.has_value()) << names[0] << ": " << r.error();
    EXPECT_TRUE(r->transport.dangerous_insecure_transport_protocol);
    EXPECT_TRUE(r->transport.dangerous_accept_invalid_certs);
    EXPECT_TRUE(r->transport.dangerous_accept_invalid_hostnames);
    EXPECT_EQ(r->endpoints, std::vector<std::string>{"http://u.example/latest.json"});
  }
}

TEST(ParseUpdaterSettings, DefaultsAndUnknownKeys) {
  // Only pubkey is required. Absent endpoints give an empty list, absent flags are false, and an
  // unknown key is ignored rather than refused.
  auto r = mv::parse_updater_settings(json{{"pubkey", kKey}, {"somethingNew", 42}, {"windows", {{"x", 1}}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->endpoints.empty());
  EXPECT_EQ(r->pubkey, kKey);
  EXPECT_FALSE(r->transport.dangerous_insecure_transport_protocol);
  EXPECT_FALSE(r->transport.dangerous_accept_invalid_certs);
  EXPECT_FALSE(r->transport.dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(r->windows.has_value());
}

TEST(ParseUpdaterSettings, StartupMessageNamesThePlugin) {
  EXPECT_EQ(mv::plugin_config_error("updater", "missing field `pubkey`"),
            "Error deserializing 'plugins.updater' within your Kestrel configuration: missing field `pubkey`");
}

}  // namespace
