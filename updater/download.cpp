#include "updater/download.hpp"

#include "updater/content_length.hpp"
#include "updater/release_digest.hpp"
#include "updater/release_guard.hpp"
#include "updater/release_signature.hpp"
#include "updater/status_reason.hpp"

namespace mv::updater {

std::string download_refused_text(long status) {
  return "Download request failed with status: " + std::to_string(status) + " " +
         std::string(status_reason(status).value_or("<unknown status code>"));
}

std::expected<ReleaseBytes, UpdateError> download(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                  const FinishCallback& on_finish) {
  HeaderList headers = update.headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");

  ReleaseBytes bytes;
  // A signature over the digest lets the hashing run alongside the transfer.
  std::optional<ReleaseDigest> digest;
  if (signature_is_over_digest(update.signature)) digest.emplace(bytes);
  std::optional<std::uint64_t> expected_total;
  auto head = http_get(update.transport, update.download_url, headers,
                       HttpHandlers{
                           .on_head =
                               [&](const ResponseHead& h) {
                                 expected_total = parse_content_length(find_header(h.headers, "Content-Length"));
                                 return h.status >= 200 && h.status < 300;
                               },
                           .on_data =
                               [&](std::span<const unsigned char> chunk) {
                                 if (on_chunk) on_chunk(chunk.size(), expected_total);
                                 return digest ? digest->append(bytes, chunk, expected_total)
                                               : bytes.append(chunk, expected_total);
                               },
                       });
  if (!head) return std::unexpected(UpdateError(UpdateErrorKind::HttpClient, head.error().message()));
  if (head->status < 200 || head->status >= 300)
    return std::unexpected(UpdateError(UpdateErrorKind::DownloadRefused, download_refused_text(head->status)));
  std::optional<minisign::FileDigest> file_digest;
  if (digest) {
    file_digest = digest->finish();
    digest.reset();
  }
  bytes.shrink_to_fit();
  if (on_finish) on_finish();

  auto trusted_comment =
      verify_release_signature(bytes.span(), update.signature, update.pubkey, file_digest ? &*file_digest : nullptr);
  if (!trusted_comment) return std::unexpected(trusted_comment.error());
  // A signed version must be the offered one: a host cannot pass an older
  // signed release off as a newer one.
  if (auto ok = check_signed_version(*trusted_comment, update); !ok) return std::unexpected(ok.error());
  return bytes;
}

}  // namespace mv::updater
