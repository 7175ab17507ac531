#pragma once
// The one rule for the origin of an address, and the game's own origin.
// Every part of the client that compares origins (the local scheme's CORS
// answer, the permission answers, the load recovery, the frame checks of
// pages) asks here.

#include <optional>
#include <string>
#include <string_view>

namespace mv {

// "scheme://host[:port]" of an absolute URL that names a host: the scheme
// and host in lower case, an IPv6 host in brackets, the port only when it is
// not the scheme's default. None for an address without a host (about:,
// data:, file:, text that is no URL).
std::optional<std::string> origin_of(std::string_view url);

// As origin_of, for http and https addresses only: the origins a web page
// can have. Custom schemes give none.
std::optional<std::string> web_origin(std::string_view url);

// The host of an absolute URL ("play.mournvale.com"); empty when it has none.
std::string url_host(std::string_view url);

// The game's web origin ("https://play.mournvale.com"), from the deployment
// settings; empty when they name no web address.
const std::string& game_origin();
// The game's host, as the player knows it ("play.mournvale.com").
const std::string& game_host();

}  // namespace mv
