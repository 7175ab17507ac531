#pragma once
// Waiting in tests that run the toolkit's main loop: the loop turns until a
// condition holds, so that what the test waits for happens on the client's
// own time. The bound only keeps a broken build from hanging the suite.

#include <chrono>

#include <glib.h>

namespace mv::test {

// Iterates the default main context until `done()` holds or `limit` has
// passed; gives `done()` at the end.
template <typename Pred>
bool spin_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const gint64 end = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  while (!done() && g_get_monotonic_time() < end) {
    // Sleeps only when nothing is due, so a busy loop never spins hot.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

}  // namespace mv::test
