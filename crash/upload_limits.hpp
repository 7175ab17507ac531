#pragma once
// When crash reports may be uploaded: at most once an hour, and not before
// the time a host asked for with Retry-After (a 429 or 503 answer). The
// state lives in a small file of the data directory so that it holds across
// restarts; times are the system clock's seconds since the epoch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::crash {

inline constexpr std::int64_t kUploadInterval = 3600;
// A host's wait is kept for a week at most: a far date must not turn
// reporting off for good.
inline constexpr std::int64_t kLongestWait = 7 * 24 * 3600;
inline constexpr std::string_view kUploadStateFile = "crash-upload";

struct UploadState {
  std::optional<std::int64_t> last_attempt;
  std::optional<std::int64_t> not_before;

  bool operator==(const UploadState&) const = default;
};

// "last_attempt=<seconds>\nnot_before=<seconds>\n"; lines that do not read
// as one of the two are passed over.
UploadState parse_upload_state(std::string_view text);
std::string format_upload_state(const UploadState& state);

// Seconds until an upload may be made, 0 when it may be made now. A last
// attempt in the future (the clock was set back) does not hold uploads back.
std::int64_t seconds_until_upload(const UploadState& state, std::int64_t now);

// The time a Retry-After value names: delay seconds ("3600") or an HTTP
// date ("Wed, 21 Oct 2026 07:28:00 GMT"); none when it is neither. The
// result is at most kLongestWait after `now`.
std::optional<std::int64_t> retry_after_time(std::string_view value, std::int64_t now);

}  // namespace mv::crash
