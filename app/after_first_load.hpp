#pragma once
// Work that waits until a web view's first page has loaded. Main thread.

#include <chrono>
#include <functional>

namespace mv {

namespace webview {
class LoadEvents;
}

// Runs `work` once on the main loop, `delay` after the view whose loads
// `loads` tells first finishes a load (whether the page loaded or failed
// to), or at `limit` when no load has finished by then. A view whose record
// goes before its load finishes leaves the limit to start the work; so does
// a null `loads`.
void run_after_first_load(webview::LoadEvents* loads, std::chrono::milliseconds delay, std::chrono::milliseconds limit,
                          std::function<void()> work);

}  // namespace mv
