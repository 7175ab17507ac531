#pragma once
// A release offered in waves: the share of installs it is offered to grows
// from a first percentage at its start to every install after some hours,
// and each install has a place for each release that decides whether it is
// within the share yet.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mv::updater {

struct Rollout {
  std::chrono::sys_seconds start;
  double percent = 100;         // 0 to 100 at `start`; may be fractional
  std::optional<double> hours;  // to reach 100 %; none holds at `percent`
  bool operator==(const Rollout&) const = default;
};

// The share of installs offered the release at `now`, from 0 to 1: none
// before the start, `percent` at the start, growing linearly to all of them
// `hours` later; without `hours` it holds at `percent`.
double rollout_share(const Rollout& rollout, std::chrono::sys_seconds now);

// The random bytes an install draws once and keeps: its identity for the
// rollouts, never sent anywhere.
inline constexpr std::size_t kInstallSeedSize = 16;
using InstallSeed = std::array<std::uint8_t, kInstallSeedSize>;

// The install's place for the release `version`, in [0, 1): a keyed hash of
// the version under the install's seed. Places of one release are spread
// evenly over the installs and are independent from one release to the
// next; an install is within a share when its place is below it, so the
// installs within a share stay within every larger one.
double install_place(const InstallSeed& seed, std::string_view version);

// Whether the install at `place` is within `share`. An install without a
// place (its seed could not be kept) waits until the share is whole, so
// that it cannot draw itself a new chance at every start.
bool within_share(std::optional<double> place, double share);

}  // namespace mv::updater
