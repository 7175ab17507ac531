#pragma once
// The release manifest an update endpoint answers with, and its conversion
// from the parsed JSON document.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/semver.hpp"
#include "updater/json_document.hpp"
#include "updater/rfc3339.hpp"
#include "updater/rollout.hpp"

namespace mv::updater {

struct PlatformRelease {
  std::string url;
  std::string signature;
  bool operator==(const PlatformRelease&) const = default;
};

// Platform key to release, in document order.
using PlatformMap = std::vector<std::pair<std::string, PlatformRelease>>;

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // The per-platform form, or the single release that serves every key.
  std::variant<PlatformMap, PlatformRelease> releases;
  // The publisher's steering, each optional: a manifest without them offers
  // the release to every install at once, as manifests always did.
  std::optional<Rollout> rollout;
  bool halted = false;                    // offered to nobody
  std::optional<SemVer> minimum_version;  // installs below it are offered it whatever the rollout

  // The release listed under `key`; the single release for every key.
  std::optional<PlatformRelease> release_for(std::string_view key) const;
};

// A release version as a manifest writes it: any number of leading "v"
// characters, then a semantic version. The error is the version parser's.
std::expected<SemVer, std::string> parse_release_version(std::string_view text);

// The error is the message a JsonFormat error carries.
std::expected<ReleaseManifest, std::string> to_release_manifest(const JsonDocument& document);

}  // namespace mv::updater
