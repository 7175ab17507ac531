#include "webview/logic/browser_address.hpp"

#include <algorithm>
#include <array>

#include <glib.h>

namespace mv::webview {
namespace {

// Only the desktop's web browser and mail program are ever asked; a page
// cannot reach the handler of file:, a custom scheme or anything else.
constexpr std::array<std::string_view, 3> kBrowserSchemes{"http", "https", "mailto"};
constexpr const char* kRefusal = "new window not opened: only http, https and mailto addresses go to the browser, not ";

}  // namespace

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Never cut inside a UTF-8 sequence.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

std::expected<std::string, std::string> browser_address(std::string_view uri) {
  std::string text(uri);
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (scheme) {
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    if (std::ranges::find(kBrowserSchemes, std::string_view(lower)) != kBrowserSchemes.end()) return text;
  }
  return std::unexpected(kRefusal + shortened(uri.empty() ? std::string_view("(no address)") : uri));
}

}  // namespace mv::webview
