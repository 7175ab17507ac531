#pragma once
// The background task runtime: a pool of worker threads (one per logical
// processor), created on first use and kept until the process ends. Spawned
// tasks are detached; nothing waits for them.

#include <functional>

namespace mv {

void spawn_background(std::function<void()> task);

}  // namespace mv
