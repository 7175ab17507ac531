#include "app/after_first_load.hpp"

#include <memory>

#include <glib.h>

#include "webview/load_events.hpp"

namespace mv {
namespace {

// Shared by the load listener and the timers. The first finished load
// replaces the limit by the delay; the timer that fires runs the work.
struct Gate {
  std::function<void()> work;
  std::chrono::milliseconds delay;
  webview::LoadSubscription first_load;
  guint timer = 0;

  void remove_timer() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  void open() {
    if (!work) return;
    auto run = std::move(work);
    work = nullptr;
    remove_timer();
    first_load.cancel();
    run();
  }
};

using GateHandle = std::shared_ptr<Gate>;

gboolean on_timer(gpointer data) noexcept {
  GateHandle gate = *static_cast<GateHandle*>(data);
  gate->timer = 0;  // this source ends by returning G_SOURCE_REMOVE
  gate->open();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) noexcept { delete static_cast<GateHandle*>(data); }

void start_timer(const GateHandle& gate, std::chrono::milliseconds after) {
  gate->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()), on_timer,
                                   new GateHandle(gate), release);
}

}  // namespace

void run_after_first_load(webview::LoadEvents* loads, std::chrono::milliseconds delay, std::chrono::milliseconds limit,
                          std::function<void()> work) {
  auto gate = std::make_shared<Gate>(Gate{std::move(work), delay, {}, 0});
  if (loads) {
    // The listener holds the gate weakly: the gate holds the subscription.
    gate->first_load = loads->subscribe([weak = std::weak_ptr<Gate>(gate)](WebKitLoadEvent event) {
      auto gate = weak.lock();
      if (!gate || event != WEBKIT_LOAD_FINISHED) return;
      gate->first_load.cancel();
      gate->remove_timer();
      start_timer(gate, gate->delay);
    });
  }
  start_timer(gate, limit);
}

}  // namespace mv
