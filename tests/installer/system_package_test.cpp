// Installing a package with administrator rights: the order of pkexec, the
// password dialogs, "sudo -S" and plain sudo, the private temporary
// directory, and what happens to the password.
#include <gtest/gtest.h>

#include <regex>

#include "fake_tools.hpp"
#include "installer_fixture.hpp"
#include "updater/system_package.hpp"

namespace mv::test {
namespace {

using updater::install_system_package;
using updater::PackageTool;
using updater::UpdateErrorKind;

// The command, its install option, and the package type, which appears both in the temporary
// directory's name and as the file extension: kestrel_rpm_update and package.rpm.
const PackageTool kRpm{"rpm", "-U", "rpm"};
const std::string kPackage = "\xED\xAB\xEE\xDB package bytes";

class SystemPackageTest : public InstallerFixture {
 protected:
  // The directory of program_ is the last place tried for the temporary directory, so the
  // fixture's program path matters even where no test looks at it.
  std::expected<void, updater::UpdateError> install(const PackageTool& tool = kRpm) {
    auto release = release_of(kPackage);
    return install_system_package(release, program_, tool);
  }
};

// The expected call records join arguments with single spaces and without quotes, so the title and
// text arguments run into the words around them here.
const std::string kZenity =
    "zenity --password --title=Authentication Required --text=Enter your password to install the update:";
const std::string kKdialog = "kdialog --password Enter your password to install the update:";

// Every tool would succeed here, so the single recorded call shows that pkexec comes first and
// that its success ends the sequence.
TEST_F(SystemPackageTest, PkexecSuccessNeedsNoDialog) {
  FakeTools tools(scratch_, {{"pkexec", {}}, {"zenity", {}}, {"kdialog", {}}, {"sudo", {}}, {"sudo -S", {}}});
  ASSERT_TRUE(install());
  auto calls = tools.calls();
  ASSERT_EQ(calls.size(), 1u);
  std::string path = tools.package_path_of(0);
  EXPECT_EQ(calls[0], "pkexec rpm -U " + path);
  // The package sits alone in a private directory with the specified name in
  // the system temporary directory, and is gone afterwards.
  EXPECT_TRUE(std::regex_match(path, std::regex(tmp_.string() + "/kestrel_rpm_update[A-Za-z0-9]{6}/package\\.rpm")))
      << path;
  // The contents and mode are those seen by the tool during its call, since the directory itself
  // must be gone by now.
  EXPECT_EQ(tools.package_of(0), kPackage);
  EXPECT_EQ(tools.package_dir_mode_of(0), 0700u);
  expect_no_temp_dirs_left();
}

// A dialog that ends with status 1 yields no password, so "sudo -S" is skipped and plain sudo is
// the last attempt. Its failure decides the error reported. The calls are numbered 0 for pkexec, 1
// for zenity and 2 for sudo, and all of them see the same package path.
TEST_F(SystemPackageTest, EverythingRefusedEndsWithPlainSudoAndFails) {
  FakeTools tools(scratch_, {{"pkexec", {.status = 126}}, {"zenity", {.status = 1}}, {"sudo", {.status = 1}}});
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::PackageManagerFailed);
  EXPECT_EQ(result.error().message(), "Failed to install package");
  std::string path = tools.package_path_of(0);
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"pkexec rpm -U " + path, kZenity, "sudo rpm -U " + path}));
  EXPECT_EQ(tools.stdin_of(1), "");  // the dialog gets nothing to read
  EXPECT_EQ(tools.package_of(2), kPackage);
  expect_no_temp_dirs_left();
}

// The dialog's "  correct horse \n" is trimmed to "correct horse", keeping the inner space, and
// then gets exactly one line feed, which sudo needs to see the end of the password.
TEST_F(SystemPackageTest, ZenityPasswordGoesToSudoFollowedByOneLineFeed) {
  FakeTools tools(scratch_,
                  {{"pkexec", {.status = 127}}, {"zenity", {.output = "  correct horse \n"}}, {"sudo -S", {}}});
  ASSERT_TRUE(install());
  std::string path = tools.package_path_of(0);
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"pkexec rpm -U " + path, kZenity, "sudo -S rpm -U " + path}));
  EXPECT_EQ(tools.stdin_of(2), "correct horse\n");
  expect_no_temp_dirs_left();
}

// Neither pkexec nor zenity is available, and tools that cannot be started leave no record. The
// dialog is therefore call 0 and the package path has to be taken from call 1. The password
// arrives without a line feed, yet sudo still reads "pw\n".
TEST_F(SystemPackageTest, KdialogAsksWhenZenityIsMissing) {
  FakeTools tools(scratch_, {{"kdialog", {.output = "pw"}}, {"sudo -S", {}}});
  ASSERT_TRUE(install({"dpkg", "-i", "deb"}));
  std::string path = tools.package_path_of(1);
  EXPECT_TRUE(path.ends_with("/package.deb")) << path;
  EXPECT_NE(path.find("/kestrel_deb_update"), std::string::npos) << path;
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{kKdialog, "sudo -S dpkg -i " + path}));
  EXPECT_EQ(tools.stdin_of(1), "pw\n");
}

TEST_F(SystemPackageTest, TalkativeSudoCannotBlockTheInstaller) {
  // Megabytes on both output streams before sudo even reads its password:
  // an installer that does not drain them waits forever.
  FakeTools tools(
      scratch_, {{"zenity", {.output = "pw"}}, {"sudo -S", {.status = 1, .noise = 4 << 20}}, {"sudo", {.status = 0}}});
  // The noise is 4 << 20 = 4194304 bytes, far beyond a pipe's usual capacity. "sudo -S" then ends
  // with status 1, so the installation succeeds only through the plain sudo that follows.
  ASSERT_TRUE(install());
  std::string path = tools.package_path_of(1);
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{kZenity, "sudo -S rpm -U " + path, "sudo rpm -U " + path}));
  EXPECT_EQ(tools.stdin_of(1), "pw\n");
}

// With no dialog tool and no sudo, the last attempt cannot even start. That is reported as the
// system's error for a missing file, unlike a sudo that runs and fails, which gives
// PackageManagerFailed.
TEST_F(SystemPackageTest, NoSudoAtAllIsAnIoFailure) {
  FakeTools tools(scratch_, {{"pkexec", {.status = 1}}});
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().message(), "No such file or directory");
  expect_no_temp_dirs_left();
}

TEST_F(SystemPackageTest, UnusableTempDirectoryMovesOnToTheCacheDirectory) {
  FakeTools tools(scratch_, {{"pkexec", {}}});
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  ASSERT_TRUE(install());
  // The first parent is the private directory and the second is the candidate directory it was
  // created in.
  EXPECT_EQ(fs::path(tools.package_path_of(0)).parent_path().parent_path(), cache_);
  expect_no_temp_dirs_left();
}

TEST_F(SystemPackageTest, CacheDirectoryFallsBackToHome) {
  FakeTools tools(scratch_, {{"pkexec", {}}});
  fs::path home = scratch_ / "home";
  // The cache directory is made beforehand because a missing candidate counts as unusable and is
  // not created by the installer.
  fs::create_directories(home / ".cache");
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  EnvOverride relative_cache("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
  EnvOverride home_env("HOME", home.string());
  ASSERT_TRUE(install());
  EXPECT_EQ(fs::path(tools.package_path_of(0)).parent_path().parent_path(), home / ".cache");
}

// The temporary and cache directories are both missing, which leaves the directory that holds the
// program.
TEST_F(SystemPackageTest, LastCandidateIsTheProgramDirectory) {
  FakeTools tools(scratch_, {{"pkexec", {}}});
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  EnvOverride missing_cache("XDG_CACHE_HOME", (scratch_ / "no-cache").string());
  ASSERT_TRUE(install());
  EXPECT_EQ(fs::path(tools.package_path_of(0)).parent_path().parent_path(), program_dir_);
  expect_no_temp_dirs_left();
}

TEST_F(SystemPackageTest, NoUsableCandidateRunsNothing) {
  FakeTools tools(scratch_, {{"pkexec", {}}});
  EnvOverride missing_tmp("TMPDIR", (scratch_ / "no-such-dir").string());
  EnvOverride missing_cache("XDG_CACHE_HOME", (scratch_ / "no-cache").string());
  auto release = release_of(kPackage);
  // The program's parent directory "gone" does not exist either, so all three candidates fail. The
  // message lists them in the order tried, and no tool may run without a package file to hand
  // over.
  auto result = install_system_package(release, scratch_ / "gone" / "mournvale", kRpm);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), UpdateErrorKind::NoTempDir);
  // Each directory tried, with the reason it could not be used.
  EXPECT_EQ(result.error().message(), "failed to create temporary directory: " + (scratch_ / "no-such-dir").string() +
                                          ": No such file or directory; " + (scratch_ / "no-cache").string() +
                                          ": No such file or directory; " + (scratch_ / "gone").string() +
                                          ": No such file or directory");
  EXPECT_EQ(tools.calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mv::test
