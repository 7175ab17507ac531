#pragma once
// How long the client waits before it retries a game page that failed to
// load: 2 s, 5 s, 15 s, 30 s, then every 60 s.

#include <chrono>

namespace mv::webview {

// The wait before retry number `attempt` (0 for the first retry).
std::chrono::seconds retry_delay(unsigned attempt);

}  // namespace mv::webview
