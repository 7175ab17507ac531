#include "updater/kept_release_recheck.hpp"

namespace mv::updater {

KeptReleaseStanding kept_release_standing(const KeptRelease& kept, const HostCheck& check) {
  using Kind = KeptReleaseStanding::Kind;
  if (!check.result) return {Kind::NoAnswer, check.result.error().message()};
  if (const auto& update = *check.result) {
    if (update->version == kept.version) return {Kind::StillOffered, {}};
    return {Kind::Withdrawn, "the update host now offers " + update->version + " in place of " + kept.version};
  }
  // No release offered: the host said so (204, or a manifest that does not
  // offer one to this install), which is the publisher's word.
  if (check.decision_line) return {Kind::Withdrawn, *check.decision_line};
  if (check.manifest_version && *check.manifest_version != kept.version)
    return {Kind::Withdrawn, "the update host's manifest names " + *check.manifest_version + ", not " + kept.version};
  return {Kind::Withdrawn, "the update host no longer offers " + kept.version + " to this install"};
}

}  // namespace mv::updater
