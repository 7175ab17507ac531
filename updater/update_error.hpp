#pragma once
// The updater's single error type. Every failure of the check, the download,
// the signature verification and the installation ends in one of these; its
// message() is the text the user sees after "update check failed: ".

#include <string>
#include <string_view>
#include <vector>

namespace mv::updater {

enum class UpdateErrorKind {
  NoEndpoints,
  IoFailure,
  JsonFormat,
  NoValidRelease,
  BadUrl,
  HttpClient,
  PlatformMissing,
  NoPlatformMatched,
  DownloadRefused,
  SignatureInvalid,
  Base64Invalid,
  SignatureNotText,
  TempDirElsewhere,
  NoAppImageInArchive,
  NoTempDir,
  PackageManagerFailed,
  UnrecognisedPackage,
  HeaderInvalid,
  DateFormat,
  InsecureEndpoint,
  // The release names another package, or a version other than the offered
  // one, or one that is not newer than the running program.
  ReleaseRefused,
  // A temporary file or directory could not be made or written; the text
  // names the directory and the cause.
  TempFile,
  // A manifest or release larger than the updater accepts, or a body longer
  // than the length its response announced.
  TooLarge,
  // A release URL that is not https while plain http is not allowed; the
  // value is the URL.
  InsecureReleaseUrl,
};

// The kind's identifier as written above, for diagnostics and tests.
std::string_view update_error_kind_name(UpdateErrorKind kind);

class UpdateError {
 public:
  // `value` is what the kind's text carries: the operating system's, JSON
  // reader's, URL parser's, HTTP client's, signature checker's or base64
  // decoder's own message; the platform key (PlatformMissing); the status
  // text (DownloadRefused); the signature text (SignatureNotText); one of
  // the two header texts (HeaderInvalid); the directories tried and why each
  // failed (NoTempDir, after its fixed text). Other kinds with a fixed text
  // ignore it.
  explicit UpdateError(UpdateErrorKind kind, std::string value = {}) : kind_(kind), value_(std::move(value)) {}

  // NoPlatformMatched with the tried keys, in the order they were tried.
  static UpdateError no_platform_matched(const std::vector<std::string>& keys);

  UpdateErrorKind kind() const { return kind_; }
  const std::string& value() const { return value_; }
  // The display text.
  std::string message() const;

  bool operator==(const UpdateError&) const = default;

 private:
  UpdateErrorKind kind_;
  std::string value_;
};

}  // namespace mv::updater
