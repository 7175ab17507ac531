#pragma once
// One upload of crash records: an HTTPS POST of their JSON to the crash
// endpoint, through the updater's HTTPS client and so under its rules
// (certificates, proxies, https only).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/updater_settings.hpp"

namespace mv::crash {

struct UploadOutcome {
  enum class Kind {
    Accepted,  // 2xx: the records are the host's now
    Refused,   // a 4xx other than 408 and 429: the host will never take them
    Later,     // 429 or 503: the host asks to wait (until `not_before`, when it said)
    Failed,    // no answer, or another status: tried again at a later start
  };
  Kind kind = Kind::Failed;
  long status = 0;                         // 0 when no answer came
  std::optional<std::int64_t> not_before;  // from Retry-After, for Later
  std::string detail;                      // for Failed: what went wrong

  // "accepted (200)", "the host asks to wait 3600 s (429)", and the like.
  std::string describe(std::int64_t now) const;
};

// What an answer of `status` with `retry_after` (the header's value, if
// any) means, at `now`.
UploadOutcome outcome_of(long status, const std::optional<std::string>& retry_after, std::int64_t now);

// Sends `body` to `endpoint` and says what came of it.
UploadOutcome upload_crash_records(const TransportSettings& transport, const std::string& endpoint,
                                   std::string_view body, std::int64_t now);

}  // namespace mv::crash
