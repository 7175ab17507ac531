#include "app/after_first_load.hpp"

#include <memory>

namespace mv {
namespace {

// Shared by the view's signal handler and the timers. The first finished
// load replaces the limit by the delay; the timer that fires runs the work.
struct Gate {
  std::function<void()> work;
  std::chrono::milliseconds delay;
  GWeakRef view;
  gulong handler = 0;
  guint timer = 0;

  void disconnect() {
    if (handler)
      if (GObject* object = static_cast<GObject*>(g_weak_ref_get(&view))) {
        g_signal_handler_disconnect(object, handler);
        g_object_unref(object);
      }
    handler = 0;
  }
  void remove_timer() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  void open() {
    if (!work) return;
    auto run = std::move(work);
    work = nullptr;
    remove_timer();
    disconnect();
    run();
  }
};

using GateHandle = std::shared_ptr<Gate>;

gboolean on_timer(gpointer data) noexcept;
void release(gpointer data) noexcept;

void start_timer(const GateHandle& gate, std::chrono::milliseconds after) {
  gate->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(after.count()), on_timer,
                                   new GateHandle(gate), release);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Held for the call: disconnecting this handler frees its copy of the
  // handle.
  GateHandle gate = *static_cast<GateHandle*>(data);
  gate->disconnect();
  gate->remove_timer();
  start_timer(gate, gate->delay);
}

gboolean on_timer(gpointer data) noexcept {
  GateHandle gate = *static_cast<GateHandle*>(data);
  gate->timer = 0;  // this source ends by returning G_SOURCE_REMOVE
  gate->open();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) noexcept { delete static_cast<GateHandle*>(data); }

}  // namespace

void run_after_first_load(WebKitWebView* view, std::chrono::milliseconds delay, std::chrono::milliseconds limit,
                          std::function<void()> work) {
  auto gate = std::shared_ptr<Gate>(new Gate{std::move(work), delay, {}, 0, 0}, [](Gate* g) {
    g_weak_ref_clear(&g->view);
    delete g;
  });
  g_weak_ref_init(&gate->view, view);
  if (view)
    gate->handler = g_signal_connect_data(
        view, "load-changed", G_CALLBACK(on_load_changed), new GateHandle(gate),
        [](gpointer data, GClosure*) { release(data); }, G_CONNECT_DEFAULT);
  start_timer(gate, limit);
}

}  // namespace mv
