// The format checks before a package reaches the package manager, against
// packages made by the real rpmbuild and dpkg-deb.
#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "installer_fixture.hpp"
#include "updater/install.hpp"

namespace mv::test {
namespace {

using updater::BundleKind;
using updater::install_as;
using updater::UpdateErrorKind;

// Builds one small real package of each kind once for the whole suite.
class PackageFormatTest : public InstallerFixture {
 protected:
  static void SetUpTestSuite() {
    packages_ = new Scratch;
    const fs::path& dir = packages_->path();
    write_file(dir / "t.spec",
               "Name: mvtest\nVersion: 1.0\nRelease: 1\nSummary: t\nLicense: MIT\nBuildArch: noarch\n"
               "%description\nt\n%files\n");
    ASSERT_TRUE(shell("rpmbuild -bb --quiet --define " + quote("_topdir " + (dir / "top").string()) + " " +
                      quote((dir / "t.spec").string()) + " >/dev/null 2>&1"));
    fs::create_directories(dir / "deb" / "DEBIAN");
    write_file(dir / "deb" / "DEBIAN" / "control",
               "Package: mvtest\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@example.org>\nDescription: t\n");
    ASSERT_TRUE(shell("dpkg-deb --build " + quote((dir / "deb").string()) + " " + quote((dir / "t.deb").string()) +
                      " >/dev/null 2>&1"));
    rpm_ = new std::string(read_file(dir / "top" / "RPMS" / "noarch" / "mvtest-1.0-1.noarch.rpm"));
    deb_ = new std::string(read_file(dir / "t.deb"));
  }
  static void TearDownTestSuite() {
    delete packages_;
    delete rpm_;
    delete deb_;
  }

  static inline Scratch* packages_ = nullptr;
  static inline std::string* rpm_ = nullptr;
  static inline std::string* deb_ = nullptr;
};

TEST_F(PackageFormatTest, RealPackagesReachThePackageManager) {
  for (const auto& [name, kind, tool_line, bytes] :
       {std::tuple{"rpm", BundleKind::Rpm, std::string("pkexec rpm -U "), *rpm_},
        std::tuple{"deb", BundleKind::Deb, std::string("pkexec dpkg -i "), *deb_}}) {
    SCOPED_TRACE(name);
    Scratch run;
    FakeTools tools(run, {{"pkexec", {}}});
    auto data = bytes_of(bytes);
    ASSERT_TRUE(install_as(kind, data, program_));
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0], tool_line + tools.package_path_of(0));
    EXPECT_EQ(tools.package_of(0), bytes);
  }
}

TEST_F(PackageFormatTest, MalformedPackagesFailBeforeAnythingIsWritten) {
  const std::string& rpm = *rpm_;
  const std::string& deb = *deb_;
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
    FakeTools tools(scratch_, {{"pkexec", {}}, {"sudo", {}}});
    auto data = bytes_of(input.second);
    auto result = install_as(input.first, data, program_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::UnrecognisedPackage);
    EXPECT_EQ(result.error().message(), "invalid updater binary format");
    EXPECT_EQ(tools.calls(), std::vector<std::string>{});
    expect_no_temp_dirs_left();
  }
}

TEST_F(PackageFormatTest, RpmOfNinetySevenBytesPassesTheCheck) {
  FakeTools tools(scratch_, {{"pkexec", {}}});
  auto data = bytes_of(rpm_->substr(0, 97));
  EXPECT_TRUE(install_as(BundleKind::Rpm, data, program_));
  EXPECT_EQ(tools.calls().size(), 1u);
}

}  // namespace
}  // namespace mv::test
