/*
 * Decides whether an address may go to the desktop's handler, and in which form. browser_address
 * parses the scheme, passes http and https addresses on as they came, sends mail addresses through
 * without_attachments, and turns the rest into a one-line refusal. Notes and refusals quote the
 * page's text through shortened. Nothing is kept between calls.
 */
#include "webview/logic/browser_address.hpp"

#include <algorithm>
#include <array>

#include <glib.h>

#include "core/utf8_prefix.hpp"

namespace mv::webview {
namespace {

// Only the desktop's web browser and mail program are ever asked; a page
// cannot reach the handler of file:, a custom scheme or anything else.
constexpr std::array<std::string_view, 3> kBrowserSchemes{"http", "https", "mailto"};
constexpr const char* kRefusal = "new window not opened: only http, https and mailto addresses go to the browser, not ";
constexpr std::string_view kMailScheme = "mailto";
constexpr std::array<std::string_view, 2> kAttachmentNames{"attach", "attachment"};
constexpr const char* kAttachmentNote = "mail address opened without its attachments: ";

// The parameter's name as a mail program reads it: percent-decoded, without
// surrounding blanks, in lower case.
std::string parameter_name(std::string_view field) {
  const std::string name(field.substr(0, field.find('=')));
  g_autofree char* decoded = g_uri_unescape_string(name.c_str(), nullptr);
  // Decoding gives null for a malformed escape, and then the name is compared as written.
  std::string text = decoded ? decoded : name;
  // g_strstrip works inside the buffer of text, and the return copies lower before it is freed;
  // "%41ttach" and " Attach" both come out as "attach".
  g_autofree char* lower = g_ascii_strdown(g_strstrip(text.data()), -1);
  return lower;
}

// `uri` without its attachment parameters; `removed` collects them.
std::string without_attachments(std::string_view uri, std::string& removed) {
  const auto query = uri.find('?');
  if (query == std::string_view::npos) return std::string(uri);
  const auto fragment = uri.find('#', query);
  std::string kept(uri.substr(0, query));
  std::string_view fields = uri.substr(query + 1, fragment == std::string_view::npos ? fragment : fragment - query - 1);
  // Stays '?' until a field is kept, so a removed first field leaves no gap:
  // "mailto:a?attach=f&cc=b" becomes "mailto:a?cc=b".
  char separator = '?';
  while (true) {
    const auto end = fields.find('&');
    const std::string_view field = fields.substr(0, end);
    if (std::ranges::find(kAttachmentNames, parameter_name(field)) != kAttachmentNames.end()) {
      removed += (removed.empty() ? "" : ", ") + std::string(field);
    } else if (!field.empty()) {
      kept += separator;
      kept += field;
      separator = '&';
    }
    // The last field has no '&' behind it, so the end is tested only after that field was handled.
    if (end == std::string_view::npos) break;
    fields.remove_prefix(end + 1);
  }
  if (fragment != std::string_view::npos) kept += uri.substr(fragment);
  return kept;
}

}  // namespace

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(utf8_prefix(text, limit)) + "...";
}

std::expected<BrowserAddress, std::string> browser_address(std::string_view uri) {
  std::string text(uri);
  // Null for text without a scheme, such as an empty or relative address, which then falls through
  // to the refusal.
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (scheme) {
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    if (std::string_view(lower) == kMailScheme) {
      std::string removed;
      BrowserAddress mail{without_attachments(uri, removed), std::nullopt};
      if (!removed.empty()) mail.note = kAttachmentNote + shortened(removed);
      return mail;
    }
    if (std::ranges::find(kBrowserSchemes, std::string_view(lower)) != kBrowserSchemes.end())
      return BrowserAddress{text, std::nullopt};
  }
  return std::unexpected(kRefusal + shortened(uri.empty() ? std::string_view("(no address)") : uri));
}

}  // namespace mv::webview
