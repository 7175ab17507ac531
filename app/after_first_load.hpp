#pragma once
// Work that waits until a web view's first page has loaded. Main thread.

#include <chrono>
#include <functional>

#include <webkit2/webkit2.h>

namespace mv {

// Runs `work` once on the main loop: when `view` first finishes a load
// (whether the page loaded or failed to), or when `limit` has passed,
// whichever comes first. A view destroyed before its load finishes leaves
// the limit to start the work. A null view starts it at the limit.
void run_after_first_load(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void()> work);

}  // namespace mv
