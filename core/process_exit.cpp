#include "core/process_exit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace mv {

void end_process(int status) {
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set()) {
    // Another thread is running exit(); this one only waits to be ended.
    while (true) pause();
  }
  std::exit(status);
}

}  // namespace mv
