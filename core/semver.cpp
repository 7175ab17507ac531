/*
 * Parses version text, writes it back and orders two versions. parse_semver cuts the text at its
 * separators, then hands the three core numbers to parse_number and the optional lists to
 * parse_idents, and returns the first error it meets. compare_semver goes field by field and ends
 * in compare_lists, which applies the pre-release or the build rule to each pair of identifiers.
 * Identifiers stay text throughout, so a numeric one may exceed 64 bits without loss.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <charconv>

namespace mv {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (s.empty()) return std::unexpected("empty string, expected a semver version");
  if (!is_digits(s)) return std::unexpected("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Only digits get this far, so a failure means overflow: 18446744073709551615 passes,
  // 18446744073709551616 does not.
  if (ec != std::errc{} || p != s.data() + s.size())
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  return v;
}

std::expected<std::vector<std::string>, std::string> parse_idents(std::string_view s, bool pre) {
  std::vector<std::string> out;
  std::string_view what = pre ? "pre-release" : "build metadata";
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // A trailing dot leaves nothing for the next round, so "rc." yields "rc" and then this error.
    if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what));
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return std::unexpected("unexpected character in " + std::string(what));
    // "01" is refused as a pre-release identifier but accepted as build metadata; "0a" passes in
    // both, not being all digits.
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("invalid leading zero in pre-release identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

// Compares numbers without converting them. Both must be free of leading zeros, so that the longer
// one is the larger: "10" beats "9" by length, and "12" beats "11" as text.
std::strong_ordering compare_numeric_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_ident(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) return compare_numeric_text(a, b);
  // A numeric identifier ranks below one with letters or hyphens, so "1" comes before "alpha".
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_build_ident(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) {
    // Stripping zeros compares the values first: "007" and "7" both become "7" and tie, then the
    // longer text wins. "0" and "00" strip to nothing and are settled the same way.
    auto strip = [](std::string_view s) {
      auto nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
    };
    if (auto c = compare_numeric_text(strip(a), strip(b)); c != 0) return c;
    return a.size() <=> b.size();
  }
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

template <typename Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b, Cmp cmp) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = cmp(a[i], b[i]); c != 0) return c;
  // When one list begins with the whole of the other, the longer ranks higher: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The plus must be cut off before the dash is sought, because build metadata may hold hyphens:
  // otherwise "1.0.0+a-b" would give a pre-release "b".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if (i < 2 && dot == std::string_view::npos)
      return std::unexpected(i == 0 ? "unexpected end of input while parsing minor version number"
                                    : "unexpected end of input while parsing patch version number");
    if (i == 2 && dot != std::string_view::npos)
      return std::unexpected("unexpected character '.' after patch version number");
    parts[i] = core.substr(0, dot);
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  static constexpr std::string_view names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  // The flag tells "1.0.0-" from "1.0.0": both have empty pre-release text, but the first must
  // reach parse_idents and fail.
  if (has_pre) {
    auto ids = parse_idents(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_idents(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Must come before the list comparison, which ranks an empty list lowest and would put 1.0.0
  // below 1.0.0-rc.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre, compare_pre_ident); c != 0) return c;
  return compare_lists(a.build, b.build, compare_build_ident);
}

}  // namespace mv
