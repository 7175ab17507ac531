/*
 * Checks that version texts survive parsing and printing unchanged, that malformed ones are
 * refused, and that versions order as listed.
 */
#include <gtest/gtest.h>

#include "core/semver.hpp"

namespace {

TEST(SemVer, ParsesAndPrintsCanonically) {
  for (const char* text : {"0.1.5", "1.0.0-rc.1", "1.0.0+5", "1.2.3-alpha.0.x-y+build.007", "10.20.30"}) {
    auto v = mv::parse_semver(text);
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(SemVer, RefusesInvalidText) {
  // Leading zeros are refused in numeric pre-release parts, as in 1.2.3-01, yet accepted in build
  // metadata, as in build.007 above.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                           "v1.2.3", "1.2.3-é", " 1.2.3", "1.2.x"})
    EXPECT_FALSE(mv::parse_semver(text).has_value()) << text;
}

// Build metadata counts here, though the SemVer standard ignores it for precedence: 0.1.5 is lower
// than 0.1.5+1. Numeric parts compare as numbers, so 2 comes before 10.
TEST(SemVer, OrdersAsTheUpdaterDoes) {
  // Each row: lower < higher.
  const std::pair<const char*, const char*> rows[] = {
      {"0.1.5", "0.1.6"},
      {"0.1.5", "0.2.0-beta.1"},
      {"0.1.5-rc.1", "0.1.5"},
      {"0.1.5", "0.1.5+1"},
      {"1.0.0-2", "1.0.0-10"},
      {"1.0.0-10", "1.0.0-a"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+1", "1.0.0+01"},
      {"1.0.0+9", "1.0.0+a"},
      {"1.0.0+a", "1.0.0+a.b"},
  };
  for (auto [lo, hi] : rows) {
    auto a = *mv::parse_semver(lo);
    auto b = *mv::parse_semver(hi);
    EXPECT_TRUE(mv::compare_semver(a, b) < 0) << lo << " < " << hi;
    EXPECT_TRUE(mv::compare_semver(b, a) > 0) << hi << " > " << lo;
  }
  EXPECT_TRUE(mv::compare_semver(*mv::parse_semver("1.0.0+5"), *mv::parse_semver("1.0.0+5")) == 0);
}

}  // namespace
