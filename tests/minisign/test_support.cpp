/*
 * Encodes bytes with libsodium and runs the minisign program in a child process, whose exit status
 * the parent waits for and checks.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace mv::test {

std::string to_base64(std::span<const unsigned char> bytes) {
  // The length counts the terminating NUL, so 3 bytes need 5 characters here, of which 4 remain.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string to_base64(std::string_view text) { return to_base64(as_bytes(text)); }

// The span borrows the text's storage and must not outlive it.
std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

void run_minisign(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MV_MINISIGN_PROGRAM));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Leaving through _exit keeps the child from running the test process's exit handlers; 126
    // marks a failed redirect, 127 a failed exec.
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
    execv(MV_MINISIGN_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "minisign failed: status " << status;
}

}  // namespace mv::test
