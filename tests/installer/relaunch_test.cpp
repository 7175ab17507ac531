// The restart after an update: the new program gets the original arguments
// without the program name, and the old process ends with status 0.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "scratch.hpp"

extern char** environ;

namespace mv::test {
namespace {

// Waits for the detached new program to record its start; a generous bound
// only keeps a broken relaunch from hanging the suite.
std::string wait_for_record(const fs::path& record) {
  for (int i = 0; i < 600 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return read_file(record);
}

int run_copy(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RelaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file("/proc/self/exe", program_);
    fs::permissions(program_, fs::perms(0755));
  }
  Scratch scratch_;
  fs::path program_ = scratch_ / "client";
  fs::path record_ = scratch_ / "record";
};

TEST_F(RelaunchTest, StartsTheReplacedExecutableByItsPathResolvedBeforeTheUpdate) {
  EnvOverride no_appimage("APPIMAGE", std::nullopt);
  EXPECT_EQ(run_copy(program_, {"--relaunch-helper", record_.string(), "two words", "", "--last"}), 0);
  // The recorded $0 is the original path, now holding the new program; the
  // old executable was renamed away and is not what runs.
  EXPECT_EQ(wait_for_record(record_),
            program_.string() + "\n--relaunch-helper\n" + record_.string() + "\ntwo words\n\n--last\n");
}

TEST_F(RelaunchTest, StartsTheAppImageWhenOneWasCaptured) {
  fs::path appimage = scratch_ / "Game.AppImage";
  write_file(appimage, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + quote(record_.string()) + "\n", 0755);
  EnvOverride env("APPIMAGE", appimage.string());
  fs::path other_record = scratch_ / "not-this";
  EXPECT_EQ(run_copy(program_, {"--relaunch-helper", other_record.string(), "--x"}), 0);
  EXPECT_EQ(wait_for_record(record_), appimage.string() + "\n--relaunch-helper\n" + other_record.string() + "\n--x\n");
  EXPECT_FALSE(fs::exists(other_record));
}

TEST_F(RelaunchTest, EndsWithStatusZeroWhenTheNewProgramCannotStart) {
  EnvOverride env("APPIMAGE", (scratch_ / "missing.AppImage").string());
  EXPECT_EQ(run_copy(program_, {"--relaunch-helper", record_.string()}), 0);
}

}  // namespace
}  // namespace mv::test
