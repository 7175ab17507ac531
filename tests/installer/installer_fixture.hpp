#pragma once
// A scratch directory laid out as the installer sees a machine: the system
// temporary directory, the user's cache directory and the program's
// directory, each a separate folder so a test can tell which one was used.

#include <gtest/gtest.h>

#include "scratch.hpp"
#include "updater/release_file.hpp"

namespace mv::test {

class InstallerFixture : public testing::Test {
 protected:
  InstallerFixture() {
    fs::create_directories(tmp_);
    fs::create_directories(cache_);
    fs::create_directories(program_dir_);
  }

  // Every folder the installer may put a temporary directory in holds only
  // what the test put there: nothing was left behind.
  void expect_no_temp_dirs_left() const {
    EXPECT_EQ(list_dir(tmp_), std::vector<std::string>{});
    EXPECT_EQ(list_dir(cache_), std::vector<std::string>{});
    for (const auto& name : list_dir(program_dir_)) EXPECT_EQ(name.rfind("kestrel_", 0), std::string::npos) << name;
  }

  // A release file as a verified download leaves it, holding `bytes`, in a
  // directory of the scratch that is none of the installer's candidates.
  updater::ReleaseFile release_of(const std::string& bytes) const {
    fs::create_directories(downloads_);
    auto release = updater::ReleaseFile::create({downloads_});
    EXPECT_TRUE(release) << release.error().message();
    EXPECT_TRUE(release->append(bytes_of(bytes)));
    return std::move(*release);
  }

  Scratch scratch_;
  fs::path downloads_ = scratch_ / "downloads";
  fs::path tmp_ = scratch_ / "tmp";
  fs::path cache_ = scratch_ / "cache";
  fs::path program_dir_ = scratch_ / "opt";
  fs::path program_ = program_dir_ / "mournvale";
  EnvOverride tmpdir_{"TMPDIR", tmp_.string()};
  EnvOverride cache_home_{"XDG_CACHE_HOME", cache_.string()};
};

}  // namespace mv::test
