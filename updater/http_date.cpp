#include "updater/http_date.hpp"

#include <locale.h>
#include <time.h>

#include <string>

namespace mv::updater {
namespace {

// The three forms, in the order a recipient tries them. Day and month names
// are English whatever the player's locale, hence the C locale below.
constexpr const char* kForms[] = {
    "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
    "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
    "%a %b %e %H:%M:%S %Y",       // asctime
};

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::optional<WallClock> parse_http_date(std::string_view text) {
  // A header value is short; anything longer is no date.
  if (text.empty() || text.size() > 64 || !c_locale()) return std::nullopt;
  const std::string value(text);
  for (const char* form : kForms) {
    struct tm fields {};
    const char* end = strptime_l(value.c_str(), form, &fields, c_locale());
    if (!end || *end != '\0') continue;
    const time_t seconds = timegm(&fields);
    if (seconds == static_cast<time_t>(-1)) continue;
    return WallClock(std::chrono::seconds(seconds));
  }
  return std::nullopt;
}

WallClock wall_clock_now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

}  // namespace mv::updater
