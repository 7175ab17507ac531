/*
 * Exercises the refusals a release can meet: reading fields from a signature's trusted comment,
 * comparing the version signed there with the offer and the running version, and comparing a
 * package's name and version with the offer. The version checks share one expectation, built by
 * offered(), and upstream_version() covers the step from a package's spelling to the semver that
 * is compared. Refusals are matched as whole text, "release refused: " plus a reason, so a change
 * of wording breaks these tests.
 */
#include "updater/release_guard.hpp"

#include <gtest/gtest.h>

namespace mv::updater {
namespace {

// Both versions are dereferenced straight from parse_semver, so callers must pass valid semver.
// The defaults put the offer above the running version, so that neither is a ground for refusal by
// itself.
ExpectedRelease offered(const char* version = "0.2.0", const char* current = "0.1.5") {
  return {std::string(own_package_name()), *parse_semver(version), *parse_semver(current)};
}

TEST(ReleaseGuard, ThePackageNameIsTheProjects) { EXPECT_EQ(own_package_name(), "mournvale"); }

TEST(ReleaseGuard, TrustedCommentFieldsAreTabSeparatedKeyValuePairs) {
  std::string comment = "timestamp:1765800000\tfile:mournvale_0.2.0-1_amd64.deb\thashed\tversion:0.2.0";
  EXPECT_EQ(trusted_comment_values(comment, "version"), std::vector<std::string_view>{"0.2.0"});
  EXPECT_EQ(trusted_comment_values(comment, "file"), std::vector<std::string_view>{"mournvale_0.2.0-1_amd64.deb"});
  // A field without a colon yields no value at all, which differs from the single empty value that
  // "version:" yields below.
  EXPECT_EQ(trusted_comment_values(comment, "hashed"), std::vector<std::string_view>{});
  // A value may hold colons; a field only counts under its exact key.
  EXPECT_EQ(trusted_comment_values("note:version:0.1.0 is old\tversions:1", "version"),
            std::vector<std::string_view>{});
  EXPECT_EQ(trusted_comment_values("version:", "version"), std::vector<std::string_view>{""});
  // Free text, as older releases were signed with, has no fields.
  EXPECT_EQ(trusted_comment_values("mournvale 0.1.4 mournvale-0.1.4-1.x86_64.rpm", "version"),
            std::vector<std::string_view>{});
}

TEST(ReleaseGuard, SignedVersionAgainstTheOfferAndTheRunningVersion) {
  struct Case {
    const char* comment;
    const char* offered;
    const char* current;
    std::string refusal;  // empty: accepted
  };
  // A comment without a version field is accepted, while one with an empty or unreadable version
  // is refused. Leading v's do not count: "vv0.2.0-rc.1" matches the offer 0.2.0-rc.1. Matching
  // the offer is not enough, as 0.1.5 signed and offered to a running 0.1.5 is refused.
  const Case cases[] = {
      {"mournvale 0.1.4 old-release.rpm", "0.2.0", "0.1.5", ""},
      {"version:0.2.0", "0.2.0", "0.1.5", ""},
      {"version:vv0.2.0-rc.1", "0.2.0-rc.1", "0.1.5", ""},
      {"version:0.1.5", "0.1.5", "0.1.5", "the signed version 0.1.5 is not newer than the running version 0.1.5"},
      {"version:", "0.2.0", "0.1.5", "the signed version `` is not a valid version"},
      {"version:0.2", "0.2.0", "0.1.5", "the signed version `0.2` is not a valid version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto result = check_signed_version(c.comment, offered(c.offered, c.current));
    if (c.refusal.empty()) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "release refused: " + c.refusal);
    }
  }
}

TEST(ReleaseGuard, PackageVersionsReadAsTheirUpstreamPart) {
  // The epoch before the colon and the revision after the hyphen go, and the tilde becomes
  // semver's hyphen. The revision has to go first: "0.2.0~rc.1" turned into "0.2.0-rc.1" too early
  // would lose its "rc.1" as a revision.
  const std::pair<const char*, const char*> cases[] = {
      {"0.2.0", "0.2.0"},           {"0.2.0-1", "0.2.0"},     {"1:0.2.0-1", "0.2.0"}, {"0.2.0~rc.1-1", "0.2.0-rc.1"},
      {"0.2.0~rc.1", "0.2.0-rc.1"}, {"0.2.0+7-3", "0.2.0+7"},
  };
  for (const auto& [package, upstream] : cases) EXPECT_EQ(upstream_version(package), upstream) << package;
}

TEST(ReleaseGuard, PackageIdentity) {
  EXPECT_TRUE(check_package_identity("mournvale", "0.2.0-1", offered()));
  EXPECT_TRUE(check_package_identity("mournvale", "0.2.0", offered()));
  // Versions must be equal, so the newer 0.2.1 is refused like the older 0.1.4. Names match whole
  // and by case. A mismatch is reported with the upstream part, but an unreadable version is
  // quoted as the package spells it, "0.2-1".
  const std::tuple<const char*, const char*, std::string> refused[] = {
      {"mournvale", "0.1.4-1", "the package version 0.1.4 is not the offered version 0.2.0"},
      {"mournvale", "0.2.1-1", "the package version 0.2.1 is not the offered version 0.2.0"},
      {"mournvale-extra", "0.2.0-1", "the package mournvale-extra is not this program's package mournvale"},
      {"Mournvale", "0.2.0-1", "the package Mournvale is not this program's package mournvale"},
      {"mournvale", "0.2-1", "the package version 0.2-1 is not a valid version"},
  };
  for (const auto& [name, version, refusal] : refused) {
    auto result = check_package_identity(name, version, offered());
    ASSERT_FALSE(result) << name << " " << version;
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::ReleaseRefused);
    EXPECT_EQ(result.error().message(), "release refused: " + refusal);
  }
}

}  // namespace
}  // namespace mv::updater
