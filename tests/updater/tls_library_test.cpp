#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// The update task is never waited for: the process may end while it is inside
// OpenSSL. Each run of the probe ends the process in the middle of certificate
// loading; a clean-up of OpenSSL at exit made most of them crash.
TEST(TlsLibrary, ExitWhileAnotherThreadIsInsideOpenSslEndsWithItsStatus) {
  for (int run = 0; run < 10; ++run) {
    int status = std::system((std::string(MV_TLS_EXIT_PROBE) + " --keep").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

}  // namespace
