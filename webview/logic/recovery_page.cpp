#include "webview/logic/recovery_page.hpp"

#include <glib.h>

#include "bridge/template.hpp"

#include "webview/logic/page_sources.hpp"

namespace mv::webview {
namespace {

struct Wording {
  std::string_view title_suffix, heading_suffix, message, button;
};

constexpr Wording kOffline{" can't connect", " can't reach its servers",
                           "Check your internet connection. The game will load on its own as soon as it is back.",
                           "Try again"};
constexpr Wording kStopped{" stopped", " stopped unexpectedly",
                           "The game's page ended twice in a short time, so it was not restarted again.", "Reload"};

// The icon without its XML declaration, to be placed inline.
std::string_view inline_icon() {
  std::string_view svg = page_sources::icon;
  auto start = svg.find("<svg");
  return start == std::string_view::npos ? std::string_view{} : svg.substr(start);
}

std::string next_try_block(const std::optional<std::chrono::seconds>& next) {
  if (!next) return {};
  return "<p id=\"next\" class=\"next\" data-trying=\"Trying again…\">Trying again in <span id=\"seconds\">" +
         std::to_string(next->count()) + "</span> s</p>";
}

}  // namespace

std::string escape_html(std::string_view text) {
  g_autofree char* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  return escaped;
}

std::string render_recovery_page(const RecoveryPage& page) {
  const Wording& w = page.kind == RecoveryPageKind::Offline ? kOffline : kStopped;
  std::string name = escape_html(page.product_name);
  std::optional<std::chrono::seconds> next;
  if (page.kind == RecoveryPageKind::Offline) next = page.next_try;
  using bridge::RawText;
  return bridge::render_template(page_sources::recovery_page,
                                 {
                                     {"title", RawText{name + escape_html(w.title_suffix)}},
                                     {"icon", RawText{std::string(inline_icon())}},
                                     {"product", RawText{name}},
                                     {"heading", RawText{name + escape_html(w.heading_suffix)}},
                                     {"message", RawText{escape_html(w.message)}},
                                     {"next", RawText{next_try_block(next)}},
                                     {"target", RawText{escape_html(page.target)}},
                                     {"button", RawText{escape_html(w.button)}},
                                     {"reason", RawText{escape_html(page.reason)}},
                                     {"gamepad", RawText{std::string(page_sources::gamepad_navigation)}},
                                 });
}

}  // namespace mv::webview
