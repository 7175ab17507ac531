#include "updater/download.hpp"

#include <glib.h>

#include <utility>

#include "updater/body_limit.hpp"
#include "updater/content_length.hpp"
#include "updater/release_guard.hpp"
#include "updater/release_signature.hpp"
#include "updater/release_writer.hpp"
#include "updater/status_reason.hpp"
#include "updater/temp_dir.hpp"

namespace mv::updater {
namespace {

constexpr std::string_view kSecureScheme = "https";

// A release URL may only leave https where the settings allow plain http for
// every request.
bool allowed_scheme(const PendingUpdate& update) {
  if (update.transport.dangerous_insecure_transport_protocol) return true;
  const char* scheme = g_uri_peek_scheme(update.download_url.c_str());  // interned, lower case
  return scheme && kSecureScheme == scheme;
}

// Takes the body as it arrives: checks its length against the announced one
// and the ceiling, reports it, and hands it to the writer, which hashes it
// when the signature is over the digest and stores it in the release file.
// The first failure stops the transfer and is kept here.
class Receiver {
 public:
  Receiver(const PendingUpdate& update, const ChunkCallback& on_chunk, bool hash)
      : update_(update),
        on_chunk_(on_chunk),
        hash_(hash),
        limit_("the release at " + update.download_url, update.transport.release_size_limit,
               BodyLimit::AnnouncedExcess::NamesLength) {}

  bool on_head(const ResponseHead& head) {
    if (head.status < 200 || head.status >= 300) return false;
    if (auto excess = limit_.announced(parse_content_length(find_header(head.headers, "Content-Length"))))
      return fail(std::move(*excess));
    auto file = ReleaseFile::create(temp_dir_candidates(update_.program_path), limit_.announced_length());
    if (!file) return fail(file.error());
    file_.emplace(std::move(*file));
    writer_.emplace(*file_, hash_);
    return true;
  }

  bool on_data(std::span<const unsigned char> chunk) {
    if (auto excess = limit_.received(chunk.size())) return fail(std::move(*excess));
    if (on_chunk_) on_chunk_(chunk.size(), limit_.announced_length());
    if (!writer_->append(chunk)) return fail(writer_->finish().error());
    return true;
  }

  const std::optional<UpdateError>& failure() const { return failure_; }

  // The whole release on disk, and its digest when it was hashed.
  std::expected<std::pair<ReleaseFile, std::optional<minisign::FileDigest>>, UpdateError> finish() {
    auto digest = writer_->finish();
    writer_.reset();
    if (!digest) return std::unexpected(digest.error());
    return std::pair{std::move(*file_), *digest};
  }

 private:
  bool fail(UpdateError error) {
    failure_ = std::move(error);
    // Nothing incomplete stays on disk; the writer goes first, as it writes
    // into the file.
    writer_.reset();
    file_.reset();
    return false;
  }

  const PendingUpdate& update_;
  const ChunkCallback& on_chunk_;
  bool hash_;
  BodyLimit limit_;
  std::optional<ReleaseFile> file_;
  std::optional<ReleaseWriter> writer_;
  std::optional<UpdateError> failure_;
};

}  // namespace

std::expected<void, UpdateError> verify_release(const ReleaseFile& file, const PendingUpdate& update,
                                                const std::optional<minisign::FileDigest>& digest) {
  std::expected<std::string, UpdateError> trusted_comment;
  if (digest) {
    trusted_comment = verify_release_signature({}, update.release_signature, &*digest);
  } else {
    // A signature over the file itself is checked over a read-only map of it.
    auto mapped = file.map();
    if (!mapped) return std::unexpected(mapped.error());
    trusted_comment = verify_release_signature(mapped->bytes(), update.release_signature);
  }
  if (!trusted_comment) return std::unexpected(trusted_comment.error());
  // A signed version must be the offered one: a host cannot pass an older
  // signed release off as a newer one.
  return check_signed_version(*trusted_comment, update);
}

std::string download_refused_text(long status) {
  return "Download request failed with status: " + std::to_string(status) + " " +
         std::string(status_reason(status).value_or("<unknown status code>"));
}

std::expected<ReleaseFile, UpdateError> download(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                 const FinishCallback& on_finish) {
  if (!allowed_scheme(update))
    return std::unexpected(UpdateError(UpdateErrorKind::InsecureReleaseUrl, update.download_url));
  HeaderList headers = update.headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");

  Receiver receiver(update, on_chunk, update.release_signature.over_digest());
  auto head = http_get(update.transport, update.download_url, headers,
                       HttpHandlers{
                           .on_head = [&](const ResponseHead& h) { return receiver.on_head(h); },
                           .on_data = [&](std::span<const unsigned char> chunk) { return receiver.on_data(chunk); },
                       });
  if (receiver.failure()) return std::unexpected(*receiver.failure());
  if (!head) return std::unexpected(UpdateError(UpdateErrorKind::HttpClient, head.error().message()));
  if (head->status < 200 || head->status >= 300)
    return std::unexpected(UpdateError(UpdateErrorKind::DownloadRefused, download_refused_text(head->status)));
  auto finished = receiver.finish();
  if (!finished) return std::unexpected(finished.error());
  auto& [file, digest] = *finished;
  if (on_finish) on_finish();

  if (auto verified = verify_release(file, update, digest); !verified) return std::unexpected(verified.error());
  return std::move(file);
}

}  // namespace mv::updater
