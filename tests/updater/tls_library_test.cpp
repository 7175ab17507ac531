#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "updater/tls_library.hpp"

namespace {

std::string mapped_files() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

// libcurl and OpenSSL are not part of the program's start: nothing maps them
// until the updater asks for them, and then the calls reach the real ones.
// (Each test runs in a process of its own.)
TEST(TlsLibrary, IsMappedOnlyOnFirstUseAndCallsTheRealLibraries) {
  for (const char* name : {"libcurl.so", "libssl.so", "libcrypto.so", "libgnutls.so"})
    EXPECT_EQ(mapped_files().find(name), std::string::npos) << name << " mapped before first use";
  auto lib = mv::updater::load_tls_library();
  ASSERT_TRUE(lib) << lib.error();
  for (const char* name : {"libcurl.so", "libssl.so", "libcrypto.so"})
    EXPECT_NE(mapped_files().find(name), std::string::npos) << name << " not mapped after loading";
  EXPECT_STREQ((*lib)->easy_strerror(CURLE_OK), "No error");
  EXPECT_EQ(&mv::updater::tls_library(), *lib);
  X509_STORE* store = (*lib)->X509_STORE_new();
  ASSERT_NE(store, nullptr);
  (*lib)->X509_STORE_free(store);
}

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
