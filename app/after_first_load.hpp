#pragma once
// Work that waits until a web view's first page has loaded. Main thread.

#include <chrono>
#include <functional>

#include <webkit2/webkit2.h>

namespace mv {

// Runs `work` once on the main loop, `delay` after `view` first finishes a
// load (whether the page loaded or failed to), or at `limit` when no load
// has finished by then. A view destroyed before its load finishes leaves the
// limit to start the work; so does a null view.
void run_after_first_load(WebKitWebView* view, std::chrono::milliseconds delay, std::chrono::milliseconds limit,
                          std::function<void()> work);

}  // namespace mv
