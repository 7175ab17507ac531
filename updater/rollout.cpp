/*
 * Works out which part of all installs a release is open to at a given time, and where one install
 * falls in that range. The caller passes the results of rollout_share() and install_place() to
 * within_share().
 */
#include "updater/rollout.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>

namespace mv::updater {
namespace {

constexpr double kSecondsPerHour = 3600;
// The place keeps 53 bits of the hash: every value is exact in a double and
// the largest is below 1.
constexpr int kPlaceBits = 53;

}  // namespace

double rollout_share(const Rollout& rollout, std::chrono::sys_seconds now) {
  if (now < rollout.start) return 0;
  const double first = std::clamp(rollout.percent, 0.0, 100.0) / 100;
  if (!rollout.hours) return first;
  const double span = *rollout.hours * kSecondsPerHour;
  // The negated test also catches NaN, so the division below has a positive span.
  if (!(span > 0)) return 1;
  const double elapsed = std::chrono::duration<double>(now - rollout.start).count();
  // With percent 10 and hours 24, six hours in gives 0.1 + 0.9 * 0.25 = 0.325.
  return first + (1 - first) * std::min(1.0, elapsed / span);
}

double install_place(const InstallSeed& seed, std::string_view version) {
  unsigned char digest[crypto_generichash_BYTES_MIN];
  static_assert(kInstallSeedSize >= crypto_generichash_KEYBYTES_MIN);
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(version.data()), version.size(),
                     seed.data(), seed.size());
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | digest[i];
  return std::ldexp(static_cast<double>(bits >> (64 - kPlaceBits)), -kPlaceBits);
}

bool within_share(std::optional<double> place, double share) {
  if (share >= 1) return true;
  return place && *place < share;
}

}  // namespace mv::updater
