/*
 * Checks how the kind of package a program came from is read from a marker inside its executable.
 * The mapping from marker to kind is tested directly, then the built executables are searched for
 * the marker, and finally copies of a small reporting tool are patched and run to see what they
 * print. The tests depend on the marker prefix occurring exactly once in each executable.
 */
#include "updater/bundle_kind.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

// Built at run time so this test binary's own data does not add copies.
std::string marker_prefix() { return std::string("__KESTREL_BUNDLE_") + "TYPE_VAR_"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Advances by one position, so overlapping matches would count too.
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

TEST(BundleKind, MarkerMapping) {
  const std::string p = marker_prefix();
  // The three letters must match exactly in case and length: rpm, RP and RPMX all give None.
  const std::pair<std::string, BundleKind> cases[] = {
      {p + "DEB", BundleKind::Deb},  {p + "RPM", BundleKind::Rpm},  {p + "APP", BundleKind::AppImage},
      {p + "MSI", BundleKind::Msi},  {p + "NSS", BundleKind::Nsis}, {p + "XYZ", BundleKind::None},
      {p + "rpm", BundleKind::None}, {p + "RP", BundleKind::None},  {p + "RPMX", BundleKind::None},
      {"", BundleKind::None},        {p, BundleKind::None},
  };
  for (const auto& [marker, kind] : cases) EXPECT_EQ(bundle_kind_from_marker(marker), kind) << marker;
}

TEST(BundleKind, Names) {
  EXPECT_EQ(bundle_kind_name(BundleKind::Deb), "deb");
  EXPECT_EQ(bundle_kind_name(BundleKind::Rpm), "rpm");
  EXPECT_EQ(bundle_kind_name(BundleKind::AppImage), "appimage");
  EXPECT_EQ(bundle_kind_name(BundleKind::Msi), "msi");
  EXPECT_EQ(bundle_kind_name(BundleKind::Nsis), "nsis");
  EXPECT_EQ(bundle_kind_name(BundleKind::None), std::nullopt);
}

TEST(BundleKind, ThisProgramIsRpm) { EXPECT_EQ(bundle_kind(), BundleKind::Rpm); }

TEST(BundleKind, MarkerOccursOnceInEveryExecutable) {
  for (const char* exe : {MV_EXE_MOURNVALE, MV_EXE_MOURNVALE_TEST, MV_EXE_BUNDLE_KIND}) {
    std::string bytes = read_all(exe);
    ASSERT_FALSE(bytes.empty()) << exe;
    // The patching below changes the first match it finds; a second copy would leave it open which
    // one the program reads.
    EXPECT_EQ(count(bytes, marker_prefix()), 1u) << exe;
    EXPECT_EQ(count(bytes, marker_prefix() + "RPM" + '\0'), 1u) << exe;
  }
}

// Copies the reporting tool, overwrites bytes right after the marker prefix
// (as packaging does) and returns what the copy prints.
std::string run_patched(const TempDir& dir, const std::string& patch) {
  std::string bytes = read_all(MV_EXE_BUNDLE_KIND);
  auto pos = bytes.find(marker_prefix());
  EXPECT_NE(pos, std::string::npos);
  // Overwrites as many bytes as the patch has, so the file keeps its size and everything after the
  // patch stays at its offset.
  bytes.replace(pos + marker_prefix().size(), patch.size(), patch);
  fs::path copy = dir.path() / "bundle-kind";
  {
    // The inner block closes the stream before the copy is run: Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A newly created output file has no execute permission, so it is granted here.
  fs::permissions(copy, fs::perms::owner_all);
  return run_capture(copy.string());
}

TEST(BundleKind, PatchedExecutableReportsItsKind) {
  TempDir dir;
  // The explicit length in the RP row keeps the NUL, which the constructor would otherwise take as
  // the end. Each run overwrites the same copy, starting from the unpatched tool.
  const std::pair<std::string, std::string> cases[] = {
      {"RPM", "rpm\n"},
      {"DEB", "deb\n"},
      {"APP", "appimage\n"},
      {"MSI", "msi\n"},
      {"NSS", "nsis\n"},
      {"ZIP", "none\n"},
      {std::string("RP\0", 3), "none\n"},  // shorter: the terminator moved forward
      {std::string("RPMX", 4), "none\n"},  // longer: the terminator overwritten
  };
  for (const auto& [patch, expected] : cases) EXPECT_EQ(run_patched(dir, patch), expected) << patch;
}

}  // namespace
}  // namespace mv::updater
