#pragma once
// Dates as HTTP headers write them (Date, Last-Modified, Retry-After): the
// preferred form "Sun, 06 Nov 1994 08:49:37 GMT" and the two obsolete forms
// a recipient must still accept, "Sunday, 06-Nov-94 08:49:37 GMT" and
// "Sun Nov  6 08:49:37 1994".

#include <chrono>
#include <optional>
#include <string_view>

namespace mv::updater {

using WallClock = std::chrono::sys_seconds;

// The instant `text` names, or none when it is no HTTP date.
std::optional<WallClock> parse_http_date(std::string_view text);

// The player's clock, to the second.
WallClock wall_clock_now();

}  // namespace mv::updater
