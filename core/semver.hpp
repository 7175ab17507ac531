#pragma once
// Semantic versions (SemVer 2.0) with the ordering the updater uses: the
// usual precedence, then the build metadata as a final tie-breaker.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // Canonical text, e.g. "1.0.0-rc.1+5".
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

// Parses strict SemVer 2.0 text; the error is a human-readable description.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Total order: major, minor, patch; a release is greater than any of its
// pre-releases; pre-release identifiers compare per SemVer 2.0; then build
// identifiers (numeric ones ignore leading zeros, ties go to the longer text),
// an empty build part being the lowest.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace mv
