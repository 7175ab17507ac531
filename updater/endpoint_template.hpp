#pragma once
// Expansion of the placeholders an endpoint URL may hold: {{current_version}},
// {{target}}, {{arch}} and {{bundle_type}}, in either their literal or their
// percent-encoded spelling.

#include <expected>
#include <string>
#include <string_view>

namespace mv::updater {

struct TemplateValues {
  std::string current_version;  // canonical version text, not yet encoded
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Percent-encodes control characters, "+" and every non-ASCII byte.
std::string encode_version_text(std::string_view version);

// Normalises `endpoint`, replaces every placeholder and checks that the
// result is still a URL. The error is the URL parser's message.
std::expected<std::string, std::string> expand_endpoint(std::string_view endpoint, const TemplateValues& values);

}  // namespace mv::updater
