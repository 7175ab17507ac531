/*
 * Checks that a release is the one that was offered, by the version in its signature's trusted
 * comment and by the name and version inside its package. expected_release turns the pending
 * update into the values to compare with. Both ways end in check_version, which wants the offered
 * version and one above the running version. A mismatch, a version that does not parse or a
 * package tool that fails comes back as a ReleaseRefused error with the reason in its text.
 */
#include "updater/release_guard.hpp"

#include "updater/child_process.hpp"
#include "updater/manifest.hpp"

#ifndef MV_PACKAGE_NAME
#error "MV_PACKAGE_NAME names the package the program is shipped under"
#endif

namespace mv::updater {
namespace {

constexpr std::string_view kVersionField = "version";
constexpr char kFieldSeparator = '\t';
constexpr char kKeySeparator = ':';

UpdateError refused(const std::string& why) { return UpdateError(UpdateErrorKind::ReleaseRefused, why); }

// The tool's own account of its failure, from what it wrote on standard
// error: its last non-empty line, after ": ", or nothing.
std::string tool_cause(std::string_view errors) {
  // Trailing line ends and blanks go first, so that the last newline left stands before the line
  // wanted: "note\nbad header\r\n" gives ": bad header".
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r' || errors.back() == ' '))
    errors.remove_suffix(1);
  std::size_t start = errors.rfind('\n');
  std::string_view line = errors.substr(start == std::string_view::npos ? 0 : start + 1);
  if (line.empty()) return {};
  return ": " + std::string(line);
}

std::expected<void, UpdateError> check_version(const SemVer& found, std::string_view source,
                                               const ExpectedRelease& expected) {
  if (found != expected.version)
    return std::unexpected(refused(std::string(source) + " " + found.to_string() + " is not the offered version " +
                                   expected.version.to_string()));
  // The found version equals the offered one by now, so this stops an offer that is itself the
  // running version or an older one.
  if (compare_semver(found, expected.current) <= 0)
    return std::unexpected(refused(std::string(source) + " " + found.to_string() +
                                   " is not newer than the running version " + expected.current.to_string()));
  return {};
}

}  // namespace

// Both queries print the name on the first line and the version on the second, the layout
// check_package_file splits. The doubled backslash hands the tool a backslash and an n, which it
// turns into a newline itself.
const PackageQuery kRpmQuery{{"rpm", "-qp", "--queryformat", "%{NAME}\\n%{VERSION}\\n"}};
const PackageQuery kDebQuery{{"dpkg-deb", "--show", "--showformat=${Package}\\n${Version}\\n"}};

std::string_view own_package_name() { return MV_PACKAGE_NAME; }

std::expected<ExpectedRelease, UpdateError> expected_release(const PendingUpdate& update) {
  auto version = parse_semver(update.version);
  auto current = parse_semver(update.current_version);
  if (!version || !current) return std::unexpected(refused("the offered or the running version does not parse"));
  return ExpectedRelease{std::string(own_package_name()), std::move(*version), std::move(*current)};
}

// Gives the value of each tab-separated field whose key matches exactly, in order and with
// duplicates: for the key "version", "file:app\tversion:2.1.0" gives "2.1.0". The views point into
// the comment's text, which must outlive them.
std::vector<std::string_view> trusted_comment_values(std::string_view comment, std::string_view key) {
  std::vector<std::string_view> values;
  while (true) {
    std::size_t end = comment.find(kFieldSeparator);
    std::string_view field = comment.substr(0, end);
    std::size_t colon = field.find(kKeySeparator);
    // Only the first colon splits, so a value may hold colons itself; a field without one is
    // skipped.
    if (colon != std::string_view::npos && field.substr(0, colon) == key) values.push_back(field.substr(colon + 1));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return values;
}

std::expected<void, UpdateError> check_signed_version(std::string_view trusted_comment,
                                                      const ExpectedRelease& expected) {
  // A repeated field does not hide another: each value must pass, and the first that fails
  // decides.
  for (std::string_view value : trusted_comment_values(trusted_comment, kVersionField)) {
    auto version = parse_release_version(value);
    if (!version)
      return std::unexpected(refused("the signed version `" + std::string(value) + "` is not a valid version"));
    if (auto ok = check_version(*version, "the signed version", expected); !ok) return ok;
  }
  return {};
}

std::expected<void, UpdateError> check_signed_version(std::string_view trusted_comment, const PendingUpdate& update) {
  // Without a version field there is nothing to compare, so the update's own versions are not
  // parsed and cannot cause a refusal here.
  if (trusted_comment_values(trusted_comment, kVersionField).empty()) return {};
  auto expected = expected_release(update);
  if (!expected) return std::unexpected(expected.error());
  return check_signed_version(trusted_comment, *expected);
}

// Strips the packaging parts from a version and restores the semver prerelease mark:
// "1:2.0.0~rc1-3" loses the epoch to become "2.0.0~rc1-3", then the revision to become
// "2.0.0~rc1", and ends as "2.0.0-rc1".
std::string upstream_version(std::string_view package_version) {
  std::string_view v = package_version;
  if (std::size_t colon = v.find(':'); colon != std::string_view::npos) v.remove_prefix(colon + 1);
  // What follows the last dash is taken for the package revision. This has to come before the
  // tilde becomes a dash, or the prerelease would be cut off in its place.
  if (std::size_t dash = v.rfind('-'); dash != std::string_view::npos) v = v.substr(0, dash);
  std::string out(v);
  if (std::size_t tilde = out.find('~'); tilde != std::string::npos) out[tilde] = '-';
  return out;
}

std::expected<void, UpdateError> check_package_identity(std::string_view name, std::string_view version,
                                                        const ExpectedRelease& expected) {
  // The name is compared first, so a different package is refused even when its version would
  // match.
  if (name != expected.package_name)
    return std::unexpected(
        refused("the package " + std::string(name) + " is not this program's package " + expected.package_name));
  auto parsed = parse_semver(upstream_version(version));
  if (!parsed)
    return std::unexpected(refused("the package version " + std::string(version) + " is not a valid version"));
  return check_version(*parsed, "the package version", expected);
}

std::expected<void, UpdateError> check_package_file(const std::filesystem::path& file, const PackageQuery& query,
                                                    const ExpectedRelease& expected) {
  std::vector<std::string> argv = query.argv;
  argv.push_back(file.string());
  SecretBytes output;
  std::string errors;
  // dpkg-deb unpacks the control part into a directory of its own under
  // TMPDIR; the package's private directory is writable whatever TMPDIR is.
  PipedOptions options{.error_output = &errors, .environment = {"TMPDIR=" + file.parent_path().string()}};
  auto run = run_piped(argv, SecretBytes{}, &output, options);
  // Shared start of the refusals below, whether the tool did not run, reported failure or printed
  // something without a line end.
  const std::string unreadable = "the package's name and version could not be read with " + query.argv[0];
  if (!run) return std::unexpected(refused(unreadable + ": " + run.error()));
  if (!run->success()) return std::unexpected(refused(unreadable + tool_cause(errors)));
  std::string_view text = output.view();
  // "app\n2.1.0\n" splits at the first newline into "app" and "2.1.0\n"; the closing newline is
  // dropped below because it would become part of the version.
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return std::unexpected(refused(unreadable));
  std::string_view name = text.substr(0, newline);
  std::string_view version = text.substr(newline + 1);
  if (version.ends_with('\n')) version.remove_suffix(1);
  return check_package_identity(name, version, expected);
}

}  // namespace mv::updater
