// What the update host's headers and the updater's own kept files can hold:
// Retry-After and date values, the kept manifest, the check schedule and the
// install's seed, each read back as outside input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/check_schedule.hpp"
#include "updater/install_seed.hpp"
#include "updater/kept_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mv::updater;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const WallClock now{std::chrono::seconds(1'700'000'000)};
  // A pause is never negative and never longer than the cap.
  if (auto pause = parse_retry_after(text, now); pause && (pause->count() < 0 || *pause > kLongestPause)) std::abort();
  (void)parse_http_date(text);
  // A kept manifest that reads back writes back to the same record, and
  // never yields a validator that could break a request line.
  if (auto kept = parse_kept_manifest(text)) {
    auto again = parse_kept_manifest(kept_manifest_text(*kept));
    if (!again || !(*again == *kept)) std::abort();
    for (const auto& [name, value] : revalidation_headers(*kept, kept->url))
      if (value.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  if (auto schedule = parse_schedule(text)) {
    auto again = parse_schedule(schedule_text(*schedule));
    if (!again || !(*again == *schedule)) std::abort();
  }
  if (auto seed = parse_seed(text); seed && parse_seed(seed_text(*seed)) != seed) std::abort();
  return 0;
}
