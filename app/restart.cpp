#include "app/restart.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "updater/relaunch.hpp"

namespace mv {
namespace {

constexpr int kRestartExitCode = INT_MAX;  // 2147483647

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

[[noreturn]] void block_forever() {
  while (true) pause();
}

}  // namespace

bool claim_relaunch(App& app) { return app.relaunch_at_exit.exchange(false); }

void restart_application(const AppHandle& app) {
  if (on_main_thread()) {
    app->run_exit_handlers();
    app->close_queue();
    updater::relaunch_executable(app->launch());
  }
  app->relaunch_at_exit = true;
  if (app->request_exit(kRestartExitCode)) block_forever();
  // The loop has already ended and its clean-up has run. Whichever of this
  // thread and the main thread's exit path claims the flag relaunches, so
  // the new program starts once.
  if (claim_relaunch(*app)) {
    app->run_exit_handlers();
    updater::relaunch_executable(app->launch());
  }
  block_forever();
}

}  // namespace mv
