/*
 * Fills the placeholders of an endpoint URL. expand_endpoint normalises the template first, so a
 * malformed one fails before any replacement, then substitutes the values and parses the result
 * again. Only the version goes through encode_version_text; the other values are inserted as they
 * are.
 */
#include "updater/endpoint_template.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace mv::updater {
namespace {

// The search resumes after the inserted text, so a value that contains its own placeholder is not
// expanded again and cannot keep the loop running.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Parses the text as an absolute URL and writes it back in normal form.
std::expected<std::string, std::string> normalise_url(const std::string& text) {
  GError* error = nullptr;
  // G_URI_FLAGS_ENCODED keeps existing percent-escapes instead of decoding them.
  GUri* uri =
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error);
  if (!uri) {
    std::string msg = error && error->message ? error->message : "invalid URL";
    g_clear_error(&error);
    return std::unexpected(msg);
  }
  char* s = g_uri_to_string(uri);
  std::string out = s;
  g_free(s);
  g_uri_unref(uri);
  return out;
}

}  // namespace

std::string encode_version_text(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would make the shift index outside kHex. "+" is
  // 0x2B, so "1.2.0+7" becomes "1.2.0%2B7".
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::expected<std::string, std::string> expand_endpoint(std::string_view endpoint, const TemplateValues& values) {
  auto normalised = normalise_url(std::string(endpoint));
  if (!normalised) return std::unexpected(normalised.error());
  std::string url = std::move(*normalised);
  const std::string version = encode_version_text(values.current_version);
  const std::array<std::pair<std::string_view, const std::string*>, 4> replacements = {{
      {"current_version", &version},
      {"target", &values.target},
      {"arch", &values.arch},
      {"bundle_type", &values.bundle_type},
  }};
  // Normalisation percent-encodes braces in some parts of a URL and not in
  // others, so both spellings are replaced.
  for (const auto& [name, value] : replacements) replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  for (const auto& [name, value] : replacements) replace_all(url, "{{" + std::string(name) + "}}", *value);
  // The second parse is only a check; url is returned as the replacements left it.
  auto checked = normalise_url(url);
  if (!checked) return std::unexpected(checked.error());
  return url;
}

}  // namespace mv::updater
