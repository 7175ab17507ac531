#pragma once
// Which addresses a page's request for a new window may hand to the player's
// default browser.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mv::webview {

struct BrowserAddress {
  std::string address;
  // The one line to print when something was taken out of the address.
  std::optional<std::string> note;
};

// The address to open in the desktop's handler when its scheme is http,
// https or mailto (in any letter case); otherwise the one line to print on
// standard error, which names the refused address (shortened when long).
// A mail address loses its "attach" and "attachment" parameters (in any
// letter case, percent-encoded or not): several mail programs attach the
// file they name, so a page could make the player send their own files.
std::expected<BrowserAddress, std::string> browser_address(std::string_view uri);

// `text` cut to `limit` characters with "..." when longer, so that a data:
// address of megabytes stays one short line.
std::string shortened(std::string_view text, std::size_t limit = 120);

}  // namespace mv::webview
