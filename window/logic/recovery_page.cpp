/*
 * Renders the page shown in place of the game when it can't connect or has stopped. The page's
 * kind selects the wording, the values are escaped or built as markup, and fill() puts them into
 * the recovery_page template. Escaping happens before filling, because fill() inserts values as
 * they are.
 */
#include "window/logic/recovery_page.hpp"

#include <utility>
#include <vector>

#include "window/logic/page_sources.hpp"

namespace mv::window {
namespace {

// The suffixes follow the product name directly, so each starts with its own space.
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
  // Without an "<svg" tag the icon is left empty and the page still renders.
  return start == std::string_view::npos ? std::string_view{} : svg.substr(start);
}

std::string next_try_block(const std::optional<std::chrono::seconds>& next) {
  // No planned retry means no countdown paragraph at all, rather than one showing zero.
  if (!next) return {};
  return "<p id=\"next\" class=\"next\" data-trying=\"Trying again…\">Trying again in <span id=\"seconds\">" +
         std::to_string(next->count()) + "</span> s</p>";
}

// Replaces every "{{name}}" with its value, in one pass over the template,
// so a value is never scanned for placeholders itself.
std::string fill(std::string_view tmpl, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto open = tmpl.find("{{", pos);
    // The search for the end starts after the opening braces. Without an opening or a closing pair
    // the loop ends, and the remaining text is copied unchanged below.
    auto close = open == std::string_view::npos ? open : tmpl.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(tmpl.substr(pos, open - pos));
    std::string_view name = tmpl.substr(open + 2, close - open - 2);
    bool found = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        out.append(value);
        found = true;
        break;
      }
    }
    // An unknown placeholder stays in the output with its braces, so a misspelt name shows up in
    // the page instead of vanishing.
    if (!found) out.append(tmpl.substr(open, close + 2 - open));
    // Continues after the closing braces in the template, not in the output; this is what keeps
    // inserted values from being scanned.
    pos = close + 2;
  }
  out.append(tmpl.substr(pos));
  return out;
}

}  // namespace

// Escapes for both element text and quoted attributes, hence both kinds of quote. Each input
// character is handled once, so a new "&amp;" is not escaped again, but calling this twice on one
// text would do so: "<" would end as "&amp;lt;".
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_recovery_page(const RecoveryPage& page) {
  const Wording& w = page.kind == RecoveryPageKind::Offline ? kOffline : kStopped;
  std::string name = escape_html(page.product_name);
  std::optional<std::chrono::seconds> next;
  // A stopped page drops any next_try it was given, so it shows no countdown.
  if (page.kind == RecoveryPageKind::Offline) next = page.next_try;
  // "icon" and "next" are markup and go in unescaped; the other values must pass through
  // escape_html first. The name is already escaped, so it is joined to the suffixes without a
  // second pass.
  return fill(page_sources::recovery_page, {
                                               {"title", name + escape_html(w.title_suffix)},
                                               {"icon", std::string(inline_icon())},
                                               {"product", name},
                                               {"heading", name + escape_html(w.heading_suffix)},
                                               {"message", escape_html(w.message)},
                                               {"next", next_try_block(next)},
                                               {"target", escape_html(page.target)},
                                               {"button", escape_html(w.button)},
                                               {"reason", escape_html(page.reason)},
                                           });
}

}  // namespace mv::window
