// The rollout decision for a simulated population of installs, each with a
// data directory of its own holding its seed file, as the client keeps it.

#include "updater/rollout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_support.hpp"
#include "updater/install_seed.hpp"
#include "updater/offer_decision.hpp"
#include "updater/rfc3339.hpp"

namespace mv::updater {
namespace {

using std::chrono::hours;
using std::chrono::sys_seconds;

constexpr int kInstalls = 10'000;
const sys_seconds kStart = to_sys_seconds(*parse_rfc3339("2026-03-02T10:00:00Z"));

// SplitMix64: the same population at every run, so that the counts below
// are facts about the hash rather than about one draw of the seeds.
std::uint64_t next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// 10,000 data directories, each with a seed file the client reads.
class Population {
 public:
  Population() {
    std::uint64_t state = 35;
    for (int i = 0; i < kInstalls; ++i) {
      InstallSeed seed{};
      for (std::size_t b = 0; b < seed.size(); b += 8) {
        const std::uint64_t bits = next(state);
        for (std::size_t k = 0; k < 8; ++k) seed[b + k] = static_cast<std::uint8_t>(bits >> (8 * k));
      }
      std::filesystem::create_directory(folder(i));
      test::write_file(folder(i) / kInstallSeedFile, seed_text(seed));
    }
  }

  std::filesystem::path folder(int i) const { return dir_ / std::to_string(i); }
  const std::filesystem::path& root() const { return dir_.path(); }

  // The seeds as a start of the client reads them from the directories.
  std::vector<InstallSeed> load() const {
    std::vector<InstallSeed> seeds;
    for (int i = 0; i < kInstalls; ++i) {
      auto loaded = load_install_seed(folder(i));
      EXPECT_FALSE(loaded.line) << *loaded.line;
      seeds.push_back(loaded.seed.value());
    }
    return seeds;
  }

 private:
  TempDir dir_;
};

const Population& population() {
  static const Population p;
  return p;
}

ReleaseManifest manifest(const char* version, double percent, std::optional<double> span = std::nullopt) {
  ReleaseManifest m;
  m.version = *parse_semver(version);
  m.rollout = Rollout{kStart, percent, span};
  return m;
}

// Which installs are offered `m` at `now`, as the check decides it.
std::vector<bool> offered(const std::vector<InstallSeed>& seeds, const ReleaseManifest& m, sys_seconds now) {
  const SemVer current = *parse_semver("0.1.5");
  const std::string version = m.version.to_string();
  std::vector<bool> out;
  for (const auto& seed : seeds)
    out.push_back(decide_offer(true, m, current, install_place(seed, version), now).offered());
  return out;
}

long count(const std::vector<bool>& set) { return std::count(set.begin(), set.end(), true); }

long overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] && b[i];
  return n;
}

TEST(Rollout, TenPercentOfTenThousandInstallsAreOffered) {
  const auto seeds = population().load();
  EXPECT_NEAR(count(offered(seeds, manifest("0.2.0", 10), kStart)), 1000, 100);
  EXPECT_NEAR(count(offered(seeds, manifest("0.2.0", 0.5), kStart)), 50, 25) << "a fractional share is not 0";
  EXPECT_EQ(count(offered(seeds, manifest("0.2.0", 0), kStart)), 0);
  EXPECT_EQ(count(offered(seeds, manifest("0.2.0", 100), kStart)), kInstalls);
}

TEST(Rollout, TheSharesAreNestedAsTheyGrow) {
  const auto seeds = population().load();
  const auto ten = offered(seeds, manifest("0.2.0", 10), kStart);
  const auto quarter = offered(seeds, manifest("0.2.0", 25), kStart);
  EXPECT_NEAR(count(quarter), 2500, 150);
  EXPECT_EQ(overlap(ten, quarter), count(ten)) << "an install offered at 10 % is offered at 25 %";
}

TEST(Rollout, EachReleaseDrawsItsOwnSet) {
  const auto seeds = population().load();
  const auto first = offered(seeds, manifest("0.2.0", 10), kStart);
  const auto second = offered(seeds, manifest("0.3.0", 10), kStart);
  EXPECT_NEAR(count(second), 1000, 100);
  // Independent sets of 10 % share about 1 % of the installs; the same set
  // would share all 10 %.
  EXPECT_NEAR(overlap(first, second), 100, 50);
}

TEST(Rollout, TheSameAnswerAtEveryCheck) {
  const auto m = manifest("0.2.0", 10);
  const auto first = offered(population().load(), m, kStart);
  // Every check of a new start reads the seeds from the directories again.
  for (int check = 1; check < 50; ++check)
    ASSERT_EQ(offered(population().load(), m, kStart), first) << "check " << check;
}

TEST(Rollout, TheSameAnswerAfterTheProgramIsReplaced) {
  const auto seeds = population().load();
  ReleaseManifest m = manifest("0.2.0", 10);
  m.rollout->start = sys_seconds{};
  std::string expected;
  for (bool offer : offered(seeds, m, sys_seconds{})) expected += offer ? '1' : '0';
  // Another program file, in a process of its own, reading the same data
  // directories.
  TempDir dir;
  const auto replaced = dir / "mournvale-replaced";
  std::filesystem::copy_file(MV_ROLLOUT_PROBE, replaced);
  const std::string answers = run_capture(replaced.string() + " " + population().root().string() + " " +
                                          std::to_string(kInstalls) + " 0.2.0 10");
  EXPECT_EQ(answers, expected + "\n");
}

TEST(Rollout, AtHalfTimeTheShareIsHalfWayToAll) {
  const auto seeds = population().load();
  const auto m = manifest("0.2.0", 10, 48);
  EXPECT_NEAR(count(offered(seeds, m, kStart + hours(24))), 5500, 150);
  EXPECT_EQ(count(offered(seeds, m, kStart + hours(48))), kInstalls);
  EXPECT_EQ(count(offered(seeds, m, kStart - hours(1))), 0) << "before its start the release waits";
  EXPECT_EQ(overlap(offered(seeds, m, kStart), offered(seeds, m, kStart + hours(24))),
            count(offered(seeds, m, kStart)));
}

TEST(Rollout, ShareFollowsStartPercentAndHours) {
  struct Case {
    double percent;
    std::optional<double> span;
    std::chrono::seconds after;
    double share;
  };
  const Case cases[] = {
      {10, std::nullopt, hours(1000), 0.10},
      {10, 48, hours(0), 0.10},
      {10, 48, hours(12), 0.325},
      {10, 48, hours(24), 0.55},
      {10, 48, hours(96), 1.0},
      {0, 10, hours(5), 0.5},
      {37.5, 0, hours(0), 1.0},
      {10, 48, -hours(1), 0.0},
      {100, std::nullopt, hours(0), 1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(rollout_share(Rollout{kStart, c.percent, c.span}, kStart + c.after), c.share, 1e-9)
        << c.percent << " % after " << c.after.count() << " s";
}

TEST(Rollout, AnInstallWithoutASeedWaitsForTheWholeShare) {
  EXPECT_FALSE(within_share(std::nullopt, 0.999));
  EXPECT_TRUE(within_share(std::nullopt, 1.0));
  EXPECT_TRUE(within_share(0.0, 0.001));
  EXPECT_FALSE(within_share(0.5, 0.5));
}

}  // namespace
}  // namespace mv::updater
