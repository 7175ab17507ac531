#pragma once
// Whether a newer release in the manifest is offered to this install: a
// halt offers it to nobody, a minimum version above the running one offers
// it whatever the rollout, and otherwise the rollout's share at the host's
// time decides by the install's place.

#include <chrono>
#include <optional>
#include <string>

#include "core/semver.hpp"
#include "updater/manifest.hpp"

namespace mv::updater {

enum class OfferVerdict {
  NotNewer,        // nothing newer than the running version
  Halted,          // the publisher halted the release
  Required,        // the running version is below the minimum
  WithinRollout,   // the install's place is within the rollout's share
  OutsideRollout,  // not yet
  Offered,         // no rollout: every install
};

struct OfferDecision {
  OfferVerdict verdict = OfferVerdict::NotNewer;
  double share = 1;  // of the rollout at the time used

  bool offered() const;
  // The player is to update: the bar cannot be closed.
  bool required() const { return verdict == OfferVerdict::Required; }
  // The line on standard error that tells what was decided for `version`,
  // none where the decision is the one every release always had.
  std::optional<std::string> line(const std::string& version) const;
};

// `newer`: the version rule's answer. `place`: the install's place for this
// release (none when it has no seed). `now`: the update host's time (its
// Date header), or the player's clock when it sent none.
OfferDecision decide_offer(bool newer, const ReleaseManifest& manifest, const SemVer& current,
                           std::optional<double> place, std::chrono::sys_seconds now);

// "12.5 %", with at most two decimals.
std::string percent_text(double share);

}  // namespace mv::updater
