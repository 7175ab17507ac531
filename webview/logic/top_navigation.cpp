#include "webview/logic/top_navigation.hpp"

#include "core/web_origin.hpp"

namespace mv::webview {
namespace {

// The game's own origin or the client's own pages.
bool ours(std::string_view address, std::string_view game_origin, std::string_view local_origin) {
  const auto origin = origin_of(address);
  return origin && (*origin == game_origin || *origin == local_origin);
}

}  // namespace

bool top_navigation_allowed(std::string_view destination, std::string_view shown, std::string_view referer,
                            std::string_view game_origin, std::string_view local_origin) {
  if (ours(destination, game_origin, local_origin)) return true;
  // Nothing shown yet, or a page of another site the game went to: that
  // page's business.
  if (shown.empty() || !ours(shown, game_origin, local_origin)) return true;
  const auto from = web_origin(referer);
  return from && *from == game_origin;
}

}  // namespace mv::webview
