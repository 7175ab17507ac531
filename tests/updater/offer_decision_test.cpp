// The publisher's keys in the manifest, and which of them wins.

#include "updater/offer_decision.hpp"

#include <gtest/gtest.h>

#include "updater/json_document.hpp"
#include "updater/manifest.hpp"
#include "updater/rfc3339.hpp"

namespace mv::updater {
namespace {

using std::chrono::hours;

// The common start of the rollouts in these tests, as a UTC instant in whole seconds.
const std::chrono::sys_seconds kStart = to_sys_seconds(*parse_rfc3339("2026-03-02T10:00:00Z"));

// Builds a valid single-release manifest and appends extra inside its closing brace. A non-empty
// extra therefore has to begin with a comma.
std::expected<ReleaseManifest, std::string> read(const std::string& extra) {
  auto doc =
      parse_json_document(R"({"version": "0.2.0", "url": "https://example.invalid/a", "signature": "s")" + extra + "}");
  if (!doc) return std::unexpected(doc.error());
  return to_release_manifest(*doc);
}

TEST(ManifestSteering, ReadsTheOptionalKeys) {
  auto plain = read("");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->rollout);
  // A missing `halted` reads as false, whereas the other two keys stay without a value.
  EXPECT_FALSE(plain->halted);
  EXPECT_FALSE(plain->minimum_version);

  auto full = read(R"(, "rollout": {"start": "2026-03-02T11:00:00+01:00", "percent": 12.5, "hours": 72},
                       "halted": true, "minimum_version": "v0.1.9", "unknown": [1])");
  ASSERT_TRUE(full) << full.error();
  // 11:00 at +01:00 is 10:00 UTC, so the start equals kStart: it is kept as an instant, without
  // its offset.
  EXPECT_EQ(full->rollout, (Rollout{kStart, 12.5, 72.0}));
  EXPECT_TRUE(full->halted);
  // The leading "v" is dropped here as it is for the release version.
  EXPECT_EQ(full->minimum_version, *parse_semver("0.1.9"));

  auto nulls = read(R"(, "rollout": null, "halted": null, "minimum_version": null)");
  ASSERT_TRUE(nulls) << nulls.error();
  // One condition for all three: it fails if a null sets a rollout, a halt or a minimum.
  EXPECT_FALSE(nulls->rollout || nulls->halted || nulls->minimum_version);

  auto paused = read(R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": 0, "hours": null})");
  ASSERT_TRUE(paused) << paused.error();
  // Zero percent is a rollout that admits nobody yet, which differs from having no rollout at all.
  // A null `hours` leaves the duration unset.
  EXPECT_EQ(paused->rollout, (Rollout{kStart, 0, std::nullopt}));
}

TEST(ManifestSteering, RefusesKeysItCannotRead) {
  struct Case {
    const char* extra;
    const char* message;
  };
  // Errors inside the rollout object carry the prefix for `rollout`, but a value that is no object
  // gets the plain type error. The percent range includes 0 and 100, so 100.5 and -1 fall just
  // outside.
  const Case cases[] = {
      {R"(, "halted": "yes")", "invalid type: string \"yes\", expected a boolean"},
      {R"(, "halted": false, "halted": true)", "duplicate field `halted`"},
      {R"(, "minimum_version": "0.1")", "invalid value for `minimum_version`: "},
      {R"(, "rollout": 10)", "invalid type: integer `10`, expected a rollout object"},
      {R"(, "rollout": {"percent": 10})", "invalid value for `rollout`: missing field `start`"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z"})", "invalid value for `rollout`: missing field `percent`"},
      {R"(, "rollout": {"start": "2026-13-02T10:00:00Z", "percent": 1})",
       "invalid value for `rollout`: `start`: the 'month' component could not be parsed"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": "10"})",
       "invalid value for `rollout`: `percent`: invalid type: string \"10\", expected a number"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": 100.5})",
       "invalid value for `rollout`: `percent` must be from 0 to 100, not 100.5"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": -1})",
       "invalid value for `rollout`: `percent` must be from 0 to 100, not -1"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": 1, "hours": -2})",
       "invalid value for `rollout`: `hours` must be 0 or more, not -2"},
      {R"(, "rollout": {"start": "2026-03-02T10:00:00Z", "percent": 1, "percent": 2})",
       "invalid value for `rollout`: duplicate field `percent`"},
  };
  for (const auto& c : cases) {
    auto m = read(c.extra);
    ASSERT_FALSE(m) << c.extra;
    // Only the beginning is compared, which leaves the version parser's part of the
    // `minimum_version` message open.
    EXPECT_TRUE(m.error().starts_with(c.message)) << c.extra << " gave: " << m.error();
  }
}

TEST(OfferDecision, HaltWinsThenMinimumVersionThenRollout) {
  // place is the position of an install as a fraction from 0 to 1, while percent is on a scale of
  // 100. No percent means a manifest without a rollout.
  struct Case {
    const char* name;
    bool newer;
    bool halted;
    const char* minimum;  // "" for none
    std::optional<double> percent;
    double place;
    OfferVerdict verdict;
  };
  // A release that is not newer ends the decision first, even with a minimum of 9.0.0. A running
  // version equal to the minimum is not below it, so 0.1.5 against 0.1.5 falls through to the
  // rollout. At 10 percent the limit is 0.1: place 0.05 is inside and 0.15 is outside.
  const Case cases[] = {
      {"plain manifest", true, false, "", std::nullopt, 0.99, OfferVerdict::Offered},
      {"nothing newer", false, false, "", std::nullopt, 0.0, OfferVerdict::NotNewer},
      {"nothing newer, even below the minimum", false, false, "9.0.0", 0.0, 0.0, OfferVerdict::NotNewer},
      {"halted", true, true, "", std::nullopt, 0.0, OfferVerdict::Halted},
      {"halted wins over the minimum", true, true, "0.1.9", std::nullopt, 0.0, OfferVerdict::Halted},
      {"below the minimum at 0 %", true, false, "0.1.9", 0.0, 0.5, OfferVerdict::Required},
      {"at the minimum: the rollout decides", true, false, "0.1.5", 0.0, 0.5, OfferVerdict::OutsideRollout},
      {"inside the rollout", true, false, "", 10.0, 0.05, OfferVerdict::WithinRollout},
      {"outside the rollout", true, false, "", 10.0, 0.15, OfferVerdict::OutsideRollout},
  };
  const SemVer current = *parse_semver("0.1.5");
  for (const auto& c : cases) {
    ReleaseManifest m;
    m.version = *parse_semver("0.2.0");
    m.halted = c.halted;
    // Tests the first character: an empty string starts with its terminator, so the minimum stays
    // unset.
    if (*c.minimum) m.minimum_version = *parse_semver(c.minimum);
    if (c.percent) m.rollout = Rollout{kStart, *c.percent, std::nullopt};
    // The clock stands one hour after the start, so the rollout has begun. No duration is set, and
    // the rows expect the percentage as written.
    const auto decision = decide_offer(c.newer, m, current, c.place, kStart + hours(1));
    EXPECT_EQ(decision.verdict, c.verdict) << c.name;
    // Required is the one verdict in the table for which required() has to be true.
    EXPECT_EQ(decision.required(), c.verdict == OfferVerdict::Required) << c.name;
  }
}

TEST(OfferDecision, OneLinePerDecisionThatIsNotTheOldOne) {
  struct Case {
    OfferDecision decision;
    std::optional<std::string> line;
  };
  // The second member is the share as a fraction, printed as a percentage without trailing zeros:
  // 0.125 gives "12.5 %" and 0.1 gives "10 %". An ordinary offer and a release that is not newer
  // give no line.
  const Case cases[] = {
      {{OfferVerdict::Offered}, std::nullopt},
      {{OfferVerdict::NotNewer}, std::nullopt},
      {{OfferVerdict::Halted}, "release 0.2.0 is halted by its publisher: not offered"},
      {{OfferVerdict::Required},
       "release 0.2.0 is required: the running version is below the manifest's minimum version"},
      {{OfferVerdict::WithinRollout, 0.125},
       "release 0.2.0 is rolling out to 12.5 % of installs, this one included: offered"},
      {{OfferVerdict::OutsideRollout, 0.1},
       "release 0.2.0 is rolling out to 10 % of installs, not this one yet: not offered"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decision.line("0.2.0"), c.line);
}

}  // namespace
}  // namespace mv::updater
