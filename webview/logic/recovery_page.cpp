/*
 * Builds the HTML the client shows when a page cannot be reached or has stopped. The page's kind
 * chooses the wording, the wording is translated and filled with the product name, and the results
 * go into the template by key. Text is escaped here before it is wrapped in RawText, while the
 * icon, the countdown block and the gamepad script go in as ready markup or code.
 */
#include "webview/logic/recovery_page.hpp"

#include <glib.h>

#include "bridge/template.hpp"
#include "core/translation.hpp"

#include "webview/logic/page_sources.hpp"

namespace mv::webview {
namespace {

// The title and heading are formats whose "%s" is the product name.
struct Wording {
  // These hold untranslated text marked with tr_noop; tr and tr_format look up the translation
  // when the page is rendered, so the constants do not depend on the language in use.
  const char *title, *heading, *message, *button;
};

constexpr Wording kOffline{tr_noop("%s can't connect"), tr_noop("%s can't reach its servers"),
                           tr_noop("Check your internet connection. The game will load on its own as soon as it "
                                   "is back."),
                           tr_noop("Try again")};
constexpr Wording kStopped{tr_noop("%s stopped"), tr_noop("%s stopped unexpectedly"),
                           tr_noop("The game's page ended twice in a short time, so it was not restarted again."),
                           tr_noop("Reload")};

// The icon without its XML declaration, to be placed inline.
std::string_view inline_icon() {
  std::string_view svg = page_sources::icon;
  // Everything before the first "<svg" is cut off; an icon without that tag gives an empty view.
  auto start = svg.find("<svg");
  return start == std::string_view::npos ? std::string_view{} : svg.substr(start);
}

std::string next_try_block(const std::optional<std::chrono::seconds>& next) {
  if (!next) return {};
  const std::string seconds = "<span id=\"seconds\">" + std::to_string(next->count()) + "</span>";
  // TRANSLATORS: %s is the number of seconds left; the page counts it down.
  const std::string format = escape_html(tr("Trying again in %s s"));
  // The format was escaped on its own, which leaves its %s intact; the span goes in afterwards so
  // that its tags stay markup.
  g_autofree char* line = g_strdup_printf(format.c_str(), seconds.c_str());
  return "<p id=\"next\" class=\"next\" data-trying=\"" + escape_html(tr("Trying again…")) + "\">" + line + "</p>";
}

}  // namespace

std::string escape_html(std::string_view text) {
  g_autofree char* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  // The return value is a copy, made before g_autofree releases `escaped`.
  return escaped;
}

std::string render_recovery_page(const RecoveryPage& page) {
  const Wording& w = page.kind == RecoveryPageKind::Offline ? kOffline : kStopped;
  const std::string& name = page.product_name;
  std::optional<std::chrono::seconds> next;
  // A stopped page shows no countdown, even when next_try is set.
  if (page.kind == RecoveryPageKind::Offline) next = page.next_try;
  using bridge::RawText;
  return bridge::render_template(page_sources::recovery_page,
                                 {
                                     // TRANSLATORS: the language code of this translation, as
                                     // the pages' lang attribute wants it ("de", "pt-BR").
                                     {"lang", RawText{escape_html(tr("en"))}},
                                     {"title", RawText{escape_html(tr_format(w.title, name))}},
                                     {"icon", RawText{std::string(inline_icon())}},
                                     {"product", RawText{escape_html(name)}},
                                     {"heading", RawText{escape_html(tr_format(w.heading, name))}},
                                     {"message", RawText{escape_html(tr(w.message))}},
                                     {"next", RawText{next_try_block(next)}},
                                     {"target", RawText{escape_html(page.target)}},
                                     {"button", RawText{escape_html(tr(w.button))}},
                                     {"reason", RawText{escape_html(page.reason)}},
                                     {"gamepad", RawText{std::string(page_sources::gamepad_navigation)}},
                                 });
}

}  // namespace mv::webview
