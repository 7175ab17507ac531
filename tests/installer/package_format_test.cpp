// What a package must be before it reaches the package manager: the right
// leading bytes, then its own name and version as the system's package
// tools read them. The packages are made by the real rpmbuild and dpkg-deb.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include "fake_tools.hpp"
#include "installer_fixture.hpp"
#include "updater/install.hpp"

namespace mv::test {
namespace {

using updater::BundleKind;
using updater::ExpectedRelease;
using updater::install_as;
using updater::UpdateErrorKind;

// The release the manifest offered to a client running 0.1.5.
ExpectedRelease offered() { return {"mournvale", *parse_semver("0.1.6"), *parse_semver("0.1.5")}; }

// The package tools the installer reads packages with (dpkg-deb unpacks the
// control part with tar and cleans up with rm).
const std::vector<std::string> kPackageTools = {"rpm", "dpkg-deb", "tar", "rm"};

struct Package {
  std::string rpm, deb;
};

// Builds a small rpm and deb of the given name and version.
Package build_package(const fs::path& dir, const std::string& name, const std::string& version) {
  fs::path top = dir / (name + "-" + version);
  fs::create_directories(top);
  write_file(top / "t.spec",
             "Name: " + name + "\nVersion: " + version +
                 "\nRelease: 1\nSummary: t\nLicense: MIT\nBuildArch: noarch\n%description\nt\n%files\n");
  EXPECT_TRUE(shell("rpmbuild -bb --quiet --define " + quote("_topdir " + (top / "rpm").string()) + " " +
                    quote((top / "t.spec").string()) + " >/dev/null 2>&1"));
  fs::create_directories(top / "deb" / "DEBIAN");
  write_file(top / "deb" / "DEBIAN" / "control", "Package: " + name + "\nVersion: " + version +
                                                     "-1\nArchitecture: all\nMaintainer: t <t@example.org>\n"
                                                     "Description: t\n");
  EXPECT_TRUE(shell("dpkg-deb --build " + quote((top / "deb").string()) + " " + quote((top / "t.deb").string()) +
                    " >/dev/null 2>&1"));
  return {read_file(top / "rpm" / "RPMS" / "noarch" / (name + "-" + version + "-1.noarch.rpm")),
          read_file(top / "t.deb")};
}

// Builds the packages once for the whole suite.
class PackageFormatTest : public InstallerFixture {
 protected:
  // No package directory is left behind, and the package tools left nothing
  // either (a test's own scratch directories aside).
  void expect_nothing_left() const {
    for (const auto& dir : {tmp_, cache_, program_dir_})
      for (const auto& name : list_dir(dir))
        if (name.rfind("mv-test-", 0) != 0 && name != "mournvale") ADD_FAILURE() << dir / name;
  }

  static void SetUpTestSuite() {
    packages_ = new Scratch;
    right_ = new Package(build_package(packages_->path(), "mournvale", "0.1.6"));
    older_ = new Package(build_package(packages_->path(), "mournvale", "0.1.4"));
    running_ = new Package(build_package(packages_->path(), "mournvale", "0.1.5"));
    other_ = new Package(build_package(packages_->path(), "mournvale-extra", "0.1.6"));
  }
  static void TearDownTestSuite() {
    for (Package* p : {right_, older_, running_, other_}) delete p;
    delete packages_;
  }

  static inline Scratch* packages_ = nullptr;
  static inline Package *right_ = nullptr, *older_ = nullptr, *running_ = nullptr, *other_ = nullptr;
};

TEST_F(PackageFormatTest, TheOfferedPackageReachesThePackageManager) {
  for (const auto& [name, kind, tool_line, bytes] :
       {std::tuple{"rpm", BundleKind::Rpm, std::string("pkexec rpm -U "), right_->rpm},
        std::tuple{"deb", BundleKind::Deb, std::string("pkexec dpkg -i "), right_->deb}}) {
    SCOPED_TRACE(name);
    Scratch run;
    FakeTools tools(run, {{"pkexec", {}}}, kPackageTools);
    auto data = release_of(bytes);
    auto result = install_as(kind, data, program_, offered());
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0], tool_line + tools.package_path_of(0));
    EXPECT_EQ(tools.package_of(0), bytes);
    expect_nothing_left();
  }
}

// A host holding properly signed older releases cannot roll the client
// back, nor swap in another package, with either package manager.
TEST_F(PackageFormatTest, AnotherVersionOrPackageIsRefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    BundleKind kind;
    const std::string* bytes;
    std::string message;
  };
  const std::string older = "release refused: the package version 0.1.4 is not the offered version 0.1.6";
  const std::string other = "release refused: the package mournvale-extra is not this program's package mournvale";
  const std::string running = "release refused: the package version 0.1.5 is not newer than the running version 0.1.5";
  const Case cases[] = {
      {"older rpm", BundleKind::Rpm, &older_->rpm, older},
      {"older deb", BundleKind::Deb, &older_->deb, older},
      {"other rpm", BundleKind::Rpm, &other_->rpm, other},
      {"other deb", BundleKind::Deb, &other_->deb, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch run;
    FakeTools tools(run, {{"pkexec", {}}, {"zenity", {.output = "pw"}}, {"sudo", {}}, {"sudo -S", {}}}, kPackageTools);
    auto data = release_of(*c.bytes);
    auto result = install_as(c.kind, data, program_, offered());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::ReleaseRefused);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(tools.calls(), std::vector<std::string>{});
    expect_nothing_left();
  }
  // The offered version itself must be newer than the running one.
  FakeTools tools(scratch_, {{"pkexec", {}}}, kPackageTools);
  ExpectedRelease same = offered();
  same.version = same.current;
  for (const std::string* bytes : {&running_->rpm, &running_->deb}) {
    auto data = release_of(*bytes);
    auto result = install_as(bytes == &running_->rpm ? BundleKind::Rpm : BundleKind::Deb, data, program_, same);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), running);
  }
  EXPECT_EQ(tools.calls(), std::vector<std::string>{});
}

TEST_F(PackageFormatTest, MalformedPackagesFailBeforeAnythingIsWritten) {
  const std::string& rpm = right_->rpm;
  const std::string& deb = right_->deb;
  const std::pair<const char*, std::pair<BundleKind, std::string>> cases[] = {
      {"rpm of exactly 96 bytes", {BundleKind::Rpm, rpm.substr(0, 96)}},
      {"rpm with a wrong magic", {BundleKind::Rpm, "\xED\xAB\xEE\xDC" + rpm.substr(4)}},
      {"deb given to an rpm install", {BundleKind::Rpm, deb}},
      {"deb cut inside its signature", {BundleKind::Deb, deb.substr(0, 20)}},
      {"rpm given to a deb install", {BundleKind::Deb, rpm}},
      {"empty deb", {BundleKind::Deb, ""}},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    FakeTools tools(scratch_, {{"pkexec", {}}, {"sudo", {}}}, kPackageTools);
    auto data = release_of(input.second);
    auto result = install_as(input.first, data, program_, offered());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::UnrecognisedPackage);
    EXPECT_EQ(result.error().message(), "invalid updater binary format");
    EXPECT_EQ(tools.calls(), std::vector<std::string>{});
    expect_nothing_left();
  }
}

TEST_F(PackageFormatTest, PackagesThePackageToolCannotReadAreRefused) {
  // 97 bytes pass the leading-bytes check; rpm cannot read a header from them.
  for (const auto& [kind, bytes, tool] : {std::tuple{BundleKind::Rpm, right_->rpm.substr(0, 97), "rpm"},
                                          std::tuple{BundleKind::Deb, right_->deb.substr(0, 200), "dpkg-deb"}}) {
    SCOPED_TRACE(tool);
    FakeTools tools(scratch_, {{"pkexec", {}}}, kPackageTools);
    auto data = release_of(bytes);
    auto result = install_as(kind, data, program_, offered());
    ASSERT_FALSE(result);
    // The tool's own account of the failure follows.
    const std::string prefix =
        std::string("release refused: the package's name and version could not be read with ") + tool + ": ";
    EXPECT_EQ(result.error().message().rfind(prefix, 0), 0u) << result.error().message();
    EXPECT_GT(result.error().message().size(), prefix.size());
    EXPECT_EQ(tools.calls(), std::vector<std::string>{});
    expect_nothing_left();
  }
}

// A read-only temporary directory: the package goes to the cache directory,
// and dpkg-deb, which unpacks into a directory under TMPDIR, is given the
// package's own private directory instead. Needs the right to mount, in a
// private mount namespace.
TEST_F(PackageFormatTest, ReadOnlyTemporaryDirectoryStillReadsThePackage) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "mounting is not allowed here";
  ASSERT_EQ(mount(tmp_.c_str(), tmp_.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, tmp_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  FakeTools tools(scratch_, {{"pkexec", {}}}, kPackageTools);
  auto data = release_of(right_->deb);
  auto result = install_as(BundleKind::Deb, data, program_, offered());
  umount2(tmp_.c_str(), MNT_DETACH);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(tools.calls().size(), 1u);
  EXPECT_EQ(fs::path(tools.package_path_of(0)).parent_path().parent_path(), cache_);
  expect_nothing_left();
}

}  // namespace
}  // namespace mv::test
