/*
 * Decides whether a release is offered to this install and words the decision. decide_offer stops
 * at the first rule that applies: not newer, halted, below the minimum version, no rollout, and
 * last the rollout share. The share is filled in only for the two rollout verdicts, the ones for
 * which line() prints it.
 */
#include "updater/offer_decision.hpp"

#include <cmath>
#include <cstdio>

namespace mv::updater {

bool OfferDecision::offered() const {
  return verdict == OfferVerdict::Required || verdict == OfferVerdict::WithinRollout ||
         verdict == OfferVerdict::Offered;
}

std::string percent_text(double share) {
  char text[32];
  // Rounds to two decimals, then trims: 0.125 becomes "12.50" and ends as "12.5 %". The point
  // stops the trimming of zeros, so 1.0 gives "100 %", not "1 %".
  std::snprintf(text, sizeof text, "%.2f", std::round(share * 10000) / 100);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out + " %";
}

std::optional<std::string> OfferDecision::line(const std::string& version) const {
  const std::string release = "release " + version;
  switch (verdict) {
    case OfferVerdict::NotNewer:
    case OfferVerdict::Offered:
      return std::nullopt;
    case OfferVerdict::Halted:
      return release + " is halted by its publisher: not offered";
    case OfferVerdict::Required:
      return release + " is required: the running version is below the manifest's minimum version";
    case OfferVerdict::WithinRollout:
      return release + " is rolling out to " + percent_text(share) + " of installs, this one included: offered";
    case OfferVerdict::OutsideRollout:
      return release + " is rolling out to " + percent_text(share) + " of installs, not this one yet: not offered";
  }
  return std::nullopt;
}

OfferDecision decide_offer(bool newer, const ReleaseManifest& manifest, const SemVer& current,
                           std::optional<double> place, std::chrono::sys_seconds now) {
  if (!newer) return {OfferVerdict::NotNewer};
  // A halt wins over everything: the publisher found the release bad.
  if (manifest.halted) return {OfferVerdict::Halted};
  // Tested ahead of the rollout so its share cannot hold back a required release. A version equal
  // to the minimum is not below it.
  if (manifest.minimum_version && compare_semver(current, *manifest.minimum_version) < 0)
    return {OfferVerdict::Required};
  if (!manifest.rollout) return {OfferVerdict::Offered};
  const double share = rollout_share(*manifest.rollout, now);
  return {within_share(place, share) ? OfferVerdict::WithinRollout : OfferVerdict::OutsideRollout, share};
}

}  // namespace mv::updater
