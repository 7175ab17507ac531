/*
 * Asks the configured endpoints in order for a release manifest and turns the first one that can
 * be read into an update offer. ask_endpoint reduces each response to an outcome, which tells the
 * loop in check_host to finish, fail or try the next endpoint. After the loop the platform's
 * release is chosen, the offer is decided and only then is the pending update built. The kept
 * manifest is only read here; what should be kept next, and how the host wants to be paced, go
 * back in the HostCheck.
 */
#include "updater/update_check.hpp"

#include "updater/body_limit.hpp"
#include "updater/bundle_kind.hpp"
#include "updater/content_length.hpp"
#include "updater/endpoint_template.hpp"
#include "updater/json_document.hpp"
#include "updater/offer_decision.hpp"
#include "updater/release_signature.hpp"

namespace mv::updater {
namespace {

constexpr std::string_view kDefaultTarget = "linux";
// A manifest is a few kilobytes; a body past this is not one, and is not read
// further.
constexpr std::size_t kManifestLimit = std::size_t{1} << 20;

// Reads a manifest body into memory, at most kManifestLimit bytes and no
// more than its response announced; the first excess ends the transfer.
class ManifestBody {
 public:
  explicit ManifestBody(const std::string& url)
      : limit_("the manifest at " + url, kManifestLimit, BodyLimit::AnnouncedExcess::LikeTheBody) {}

  // Returning false without recording a failure means an unwanted body, not an error; ask_endpoint
  // then judges the response by its status.
  bool on_head(const ResponseHead& head) {
    // Only a 2xx answer other than 204 has a body worth reading.
    if (head.status < 200 || head.status >= 300 || head.status == 204) return false;
    if (auto excess = limit_.announced(parse_content_length(find_header(head.headers, "Content-Length"))))
      return fail(std::move(*excess));
    return true;
  }

  bool on_data(std::span<const unsigned char> chunk) {
    // Counted before it is appended, so the chunk that breaks the limit is never stored.
    if (auto excess = limit_.received(chunk.size())) return fail(std::move(*excess));
    text_.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  }

  const std::string& text() const { return text_; }
  const std::optional<UpdateError>& failure() const { return failure_; }

 private:
  bool fail(UpdateError error) {
    failure_ = std::move(error);
    return false;
  }

  BodyLimit limit_;
  std::string text_;
  std::optional<UpdateError> failure_;
};

std::string target_of(const UpdateChecker& checker) { return checker.target.value_or(std::string(kDefaultTarget)); }

UpdateError http_error(const HttpFailure& failure) {
  return UpdateError(UpdateErrorKind::HttpClient, failure.message());
}

// What one endpoint gave.
struct EndpointAnswer {
  // NoUpdate, Manifest and Stop end the walk over the endpoints, while Skipped and Remember move
  // on. A remembered error is reported only if no later endpoint gives a manifest or says there is
  // no update.
  enum class Outcome { NoUpdate, Manifest, Skipped, Remember, Stop } outcome;
  std::optional<UpdateError> error;
  std::optional<JsonDocument> document;
  std::optional<ReleaseManifest> manifest;
  HostAnswer host;
  std::optional<WallClock> host_date;  // the answer's Date header
  // Set only for a manifest received in full; a 304 leaves it empty.
  std::optional<KeptManifest> keep;
};

constexpr long kNotModified = 304;
constexpr long kTooManyRequests = 429;
constexpr long kUnavailable = 503;

// How an answer paces the next checks: the two "come back later" statuses
// with a usable Retry-After ask for that pause; they and every other 5xx
// without one are a struggling host.
HostAnswer pacing_of(const ResponseHead& head, WallClock host_now) {
  const long status = head.status;
  const int code = static_cast<int>(status);
  if (status == kTooManyRequests || status == kUnavailable) {
    // Retry-After may be a date, which is measured against the host's time. A 503 asking for 120
    // seconds gives AskedPause; with an unreadable value it gives Struggling.
    if (auto value = find_header(head.headers, "Retry-After"))
      if (auto pause = parse_retry_after(*value, host_now)) return {HostAnswer::Kind::AskedPause, code, *pause};
    return {HostAnswer::Kind::Struggling, code};
  }
  // Retry-After is not looked at here, so a 500 carrying one is still Struggling. A 404 counts as
  // Answered.
  if (status >= 500 && status < 600) return {HostAnswer::Kind::Struggling, code};
  return {HostAnswer::Kind::Answered, code};
}

// `headers` is a copy because the revalidation headers belong to this URL alone and must not reach
// the next endpoint.
EndpointAnswer ask_endpoint(const UpdateChecker& checker, const std::string& url, HeaderList headers) {
  for (auto& header : revalidation_headers(checker.memory.manifest, url)) headers.push_back(std::move(header));
  ManifestBody body(url);
  auto head = http_get(checker.transport, url, headers,
                       HttpHandlers{
                           .on_head = [&body](const ResponseHead& h) { return body.on_head(h); },
                           .on_data = [&body](std::span<const unsigned char> chunk) { return body.on_data(chunk); },
                       });
  using O = EndpointAnswer::Outcome;
  EndpointAnswer answer{O::Skipped, {}, {}, {}, {}, {}, {}};
  // Moves `answer` out, so each call has to be the function's last use of it.
  auto with = [&answer](O outcome, std::optional<UpdateError> error = std::nullopt) {
    answer.outcome = outcome;
    answer.error = std::move(error);
    return std::move(answer);
  };
  if (!head) {
    // Nothing usable came back: no reason to wait before the next check.
    if (body.failure()) return with(O::Stop, *body.failure());
    // These two kinds end the whole check; any other transport failure lets the next endpoint try.
    bool stops = head.error().kind == HttpFailureKind::Builder || head.error().kind == HttpFailureKind::Body;
    return with(stops ? O::Stop : O::Remember, http_error(head.error()));
  }
  if (auto date = find_header(head->headers, "Date")) answer.host_date = parse_http_date(*date);
  // Filled in before the status is judged, so that even a skipped or failed response carries its
  // pacing.
  answer.host = pacing_of(*head, answer.host_date.value_or(checker.memory.clock()));
  if (body.failure()) return with(O::Stop, *body.failure());
  if (head->status == 204) return with(O::NoUpdate);

  const KeptManifest* kept = checker.memory.manifest ? &*checker.memory.manifest : nullptr;
  // A 304 helps only if the kept body came from this same URL. Otherwise it falls under the
  // non-2xx statuses below and the endpoint is skipped.
  const bool not_modified = head->status == kNotModified && kept && kept->url == url;
  if (!not_modified && (head->status < 200 || head->status >= 300)) return with(O::Skipped);
  const std::string& text = not_modified ? kept->body : body.text();

  auto document = parse_json_document(text);
  // A body that is not JSON stops the check, whereas valid JSON that is no manifest is remembered
  // and the next endpoint is asked.
  if (!document) return with(O::Stop, http_error(HttpFailure{HttpFailureKind::Decode, url, document.error()}));
  auto manifest = to_release_manifest(*document);
  if (!manifest) return with(O::Remember, UpdateError(UpdateErrorKind::JsonFormat, manifest.error()));
  // Reached only once the body has parsed as a manifest, so an unreadable one is never offered for
  // keeping.
  if (!not_modified) answer.keep = manifest_to_keep(url, head->headers, body.text());
  answer.document = std::move(*document);
  answer.manifest = std::move(*manifest);
  return with(O::Manifest);
}

// The offered release, with its signature and the configured key parsed:
// a signature or key that cannot be read fails the check, before anything is
// downloaded.
std::expected<PendingUpdate, UpdateError> make_pending_update(const UpdateChecker& checker,
                                                              const ReleaseManifest& manifest,
                                                              const JsonDocument& document,
                                                              const PlatformRelease& release, bool required) {
  auto parsed = parse_release_signature(release.signature, checker.pubkey);
  if (!parsed) return std::unexpected(parsed.error());
  PendingUpdate update;
  update.app_name = checker.app_name;
  update.current_version = checker.current_version.to_string();
  update.target = target_of(checker);
  update.program_path = checker.program_path;
  update.version = manifest.version.to_string();
  update.pub_date = manifest.pub_date;
  update.notes = manifest.notes;
  update.required = required;
  update.raw_json = document.value;
  update.download_url = release.url;
  update.signature = release.signature;
  update.headers = checker.headers;
  update.transport = checker.transport;
  update.transport.timeout = std::nullopt;  // a download has no time limit, only the stall limit
  update.args = checker.args;
  update.release_signature = std::move(*parsed);
  return update;
}

}  // namespace

// Strictly newer: an equal version gives false.
bool is_newer_release(const SemVer& current, const SemVer& release) { return compare_semver(release, current) > 0; }

// The keys run from specific to general, and the first match wins. With arch "x86_64" and a bundle
// kind named "deb" they are "linux-x86_64-deb", then "linux-x86_64". A configured target is used
// alone, with neither arch nor kind added.
std::vector<std::string> platform_keys(const UpdateChecker& checker) {
  if (checker.target) return {*checker.target};
  std::string base = std::string(kDefaultTarget) + "-" + checker.arch;
  std::vector<std::string> keys;
  if (auto kind = bundle_kind_name(bundle_kind())) keys.push_back(base + "-" + std::string(*kind));
  keys.push_back(base);
  return keys;
}

std::expected<PlatformRelease, UpdateError> choose_platform(const UpdateChecker& checker,
                                                            const ReleaseManifest& manifest) {
  auto keys = platform_keys(checker);
  for (const auto& key : keys)
    if (auto release = manifest.release_for(key)) return *release;
  if (checker.target) return std::unexpected(UpdateError(UpdateErrorKind::PlatformMissing, *checker.target));
  return std::unexpected(UpdateError::no_platform_matched(keys));
}

HostCheck check_host(const UpdateChecker& checker) {
  HostCheck outcome;
  // Moves out `outcome` with whatever is already filled in, so a failure still reports the host's
  // pacing and, once found, the manifest to keep.
  auto fail = [&outcome](UpdateError error) {
    outcome.result = std::unexpected(std::move(error));
    return std::move(outcome);
  };
  HeaderList headers = checker.headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");

  TemplateValues values{
      .current_version = checker.current_version.to_string(),
      .target = target_of(checker),
      .arch = checker.arch,
      .bundle_type = std::string(bundle_kind_name(bundle_kind()).value_or("unknown")),
  };

  std::optional<UpdateError> remembered;
  std::optional<EndpointAnswer> found;
  for (const auto& endpoint : checker.endpoints) {
    auto url = expand_endpoint(endpoint, values);
    // A template that cannot be expanded fails the check at once, even if other endpoints follow.
    if (!url) return fail(UpdateError(UpdateErrorKind::BadUrl, url.error()));
    EndpointAnswer answer = ask_endpoint(checker, *url, headers);
    // Overwritten on each pass, so the caller gets the pacing of the last endpoint asked.
    outcome.answer = answer.host;
    using O = EndpointAnswer::Outcome;
    switch (answer.outcome) {
      case O::NoUpdate:
        return outcome;
      case O::Stop:
        return fail(std::move(*answer.error));
      case O::Remember:
        remembered = std::move(answer.error);
        continue;
      case O::Skipped:
        continue;
      case O::Manifest:
        remembered.reset();
        found = std::move(answer);
        // This leaves only the switch; the break after it leaves the loop, which the `continue`
        // cases never reach.
        break;
    }
    break;
  }
  // The latest remembered error takes precedence. NoValidRelease remains for when each endpoint
  // was skipped or none is configured.
  if (remembered) return fail(std::move(*remembered));
  if (!found) return fail(UpdateError(UpdateErrorKind::NoValidRelease));
  // Handed over before the platform is chosen, so a manifest lacking this platform is still
  // returned for keeping.
  outcome.keep = std::move(found->keep);

  // The platform must exist even when the release is not offered.
  const ReleaseManifest& manifest = *found->manifest;
  auto release = choose_platform(checker, manifest);
  if (!release) return fail(release.error());
  // A configured rule replaces the version comparison, but its answer is just one input to
  // decide_offer.
  const bool newer = checker.version_rule ? checker.version_rule(checker.current_version, manifest)
                                          : is_newer_release(checker.current_version, manifest.version);
  const std::string version = manifest.version.to_string();
  outcome.manifest_version = version;
  std::optional<double> place;
  // Without a seed `place` stays empty, and decide_offer is given no rollout position.
  if (checker.memory.seed) place = install_place(*checker.memory.seed, version);
  // The host's time decides how far a rollout has grown: a player's clock
  // set wrong neither pulls a release early nor holds it back.
  const auto decision =
      decide_offer(newer, manifest, checker.current_version, place, found->host_date.value_or(checker.memory.clock()));
  // Set before the return below, so a release that is not offered also comes with its explanation.
  outcome.decision_line = decision.line(version);
  if (!decision.offered()) return outcome;
  // An unreadable signature or key therefore fails the check only when the release is offered.
  auto update = make_pending_update(checker, manifest, *found->document, *release, decision.required());
  if (!update) return fail(update.error());
  outcome.result = std::move(*update);
  return outcome;
}

std::expected<std::optional<PendingUpdate>, UpdateError> check(const UpdateChecker& checker) {
  return check_host(checker).result;
}

}  // namespace mv::updater
