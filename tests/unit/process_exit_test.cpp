#include "core/process_exit.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace mv {
namespace {

std::atomic<bool> g_exiting{false};
std::atomic<bool> g_second_called{false};

// Runs while the first exit is under way: holds it until the second thread
// has asked to end the process too, then gives that call ample time to end
// the process on its own, which it must not.
void slow_exit_handler() {
  g_exiting = true;
  while (!g_second_called) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// In a child process: the main thread ends the process with status 3; while
// its exit handlers run, another thread asks to end it with status 4.
[[noreturn]] void race_two_exits() {
  std::atexit(slow_exit_handler);
  std::thread second([] {
    while (!g_exiting) std::this_thread::yield();
    g_second_called = true;
    end_process(4);
  });
  second.detach();
  end_process(3);
}

TEST(ProcessExit, TwoThreadsEndTheProcessOnceWithTheFirstStatus) {
  for (int round = 0; round < 3; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) race_two_exits();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": " << status;
    EXPECT_EQ(WEXITSTATUS(status), 3) << "round " << round;
  }
}

TEST(ProcessExit, ASingleCallEndsWithItsStatusAfterTheExitHandlers) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static int out = fds[1];
    std::atexit([] { (void)!write(out, "h", 1); });
    end_process(42);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'h');
  close(fds[0]);
}

}  // namespace
}  // namespace mv
