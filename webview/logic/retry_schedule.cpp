/*
 * Looks the wait up in a short table and uses a fixed delay past its end.
 */
#include "webview/logic/retry_schedule.hpp"

#include <array>

namespace mv::webview {

namespace {
constexpr std::array<std::chrono::seconds, 4> kFirstDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                           std::chrono::seconds(15), std::chrono::seconds(30)};
constexpr std::chrono::seconds kSteadyDelay{60};
}  // namespace

std::chrono::seconds retry_delay(unsigned attempt) {
  // Attempt 3 takes the last entry, 30 s; attempt 4 gets 60 s.
  return attempt < kFirstDelays.size() ? kFirstDelays[attempt] : kSteadyDelay;
}

}  // namespace mv::webview
