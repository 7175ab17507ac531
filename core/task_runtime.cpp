/*
 * Moves each task to the heap and passes its pointer through one shared GLib thread pool to a
 * worker.
 */
#include "core/task_runtime.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include <glib.h>

namespace mv {
namespace {

// Catches every exception, since none may unwind into GLib's C frames.
void run_task(gpointer data, gpointer) {
  // Takes over the object allocated in spawn_background, freeing it even when the task throws.
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  try {
    (*task)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "background task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "background task failed\n");
  }
}

GThreadPool* pool() {
  static GThreadPool* instance = [] {
    gint workers = static_cast<gint>(g_get_num_processors());
    return g_thread_pool_new(run_task, nullptr, workers > 0 ? workers : 1, FALSE, nullptr);
  }();
  return instance;
}

}  // namespace

void spawn_background(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_thread_pool_push(pool(), boxed, nullptr);
}

}  // namespace mv
