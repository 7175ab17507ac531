#pragma once
// Before a kept release installs at start, the update host is asked again:
// a release its publisher halted, no longer offers to this install, or
// replaced in the manifest is not installed. A host that does not answer
// changes nothing: the kept release's signature already proves it is the
// publisher's.

#include <string>

#include "updater/kept_release.hpp"
#include "updater/update_check.hpp"

namespace mv::updater {

// The longest the start waits for the update host's answer.
inline constexpr std::chrono::milliseconds kRecheckLimit{3000};

struct KeptReleaseStanding {
  enum class Kind {
    StillOffered,  // install it
    Withdrawn,     // delete it, open the game
    NoAnswer,      // install it, as when the host cannot be reached
  } kind = Kind::NoAnswer;
  std::string reason;  // why it was withdrawn, or why there was no answer
};

// What the host's answer `check` says of the release `kept`.
KeptReleaseStanding kept_release_standing(const KeptRelease& kept, const HostCheck& check);

}  // namespace mv::updater
