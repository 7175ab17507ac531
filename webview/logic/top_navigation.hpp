#pragma once
// Whether the window's top page may become another site. The game's window
// shows the game's origin and the client's own pages; the game's own page
// may take the window elsewhere (a sign-in of another site, say), and so may
// a page of another site the game went to. A frame of another origin inside
// the game's page may not: the player, with no address bar, would take what
// it shows for the game. Who started a navigation is told by its request's
// Referer, which a frame cannot make the game's; a navigation without one is
// not taken for the game's. Pure.

#include <string_view>

namespace mv::webview {

// `destination`: the address the top page is about to show; `shown`: the
// address of the page shown now (empty before the first); `referer`: the
// navigation request's Referer (empty when it has none); `local_origin`: the
// client's own pages' origin.
bool top_navigation_allowed(std::string_view destination, std::string_view shown, std::string_view referer,
                            std::string_view game_origin, std::string_view local_origin);

}  // namespace mv::webview
