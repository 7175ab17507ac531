/*
 * Decodes the configured key and a release's signature from base64 into text, parses both, and
 * checks release bytes against them. parse_release_signature() yields the pair that
 * verify_release_signature() needs, and the overload taking two texts runs both steps in a row.
 * Failures of decoding and of minisign come back as UpdateError, and no state is kept between
 * calls.
 */
#include "updater/release_signature.hpp"

#include <glib.h>

#include <string>
#include <utility>

#include "updater/base64.hpp"
#include "updater/minisign.hpp"

namespace mv::updater {
namespace {

// GLib's validator refuses NUL bytes, which are valid UTF-8; check the runs
// between them instead.
bool is_utf8(std::string_view text) {
  // "a\0b" is checked as "a", then two bytes are dropped and "b" is checked. An empty text passes,
  // and one that ends in NUL leaves nothing further to check.
  while (!text.empty()) {
    const std::size_t nul = text.find('\0');
    const std::string_view run = text.substr(0, nul);
    if (!g_utf8_validate_len(run.data(), run.size(), nullptr)) return false;
    // The last run has to leave here: npos + 1 wraps to 0, so remove_prefix() would drop nothing
    // and the loop would not end.
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return true;
}

// Both the key and the signature travel as base64 of a text file.
std::expected<std::string, UpdateError> decode_text(std::string_view base64) {
  const auto bytes = decode_base64(base64);
  if (!bytes) return std::unexpected(UpdateError(UpdateErrorKind::Base64Invalid, bytes.error().message()));
  std::string text(bytes->begin(), bytes->end());
  // The error carries the base64 as received, since the decoded bytes are not valid text to
  // report.
  if (!is_utf8(text)) return std::unexpected(UpdateError(UpdateErrorKind::SignatureNotText, std::string(base64)));
  return text;
}

UpdateError signature_error(minisign::Error error) {
  return UpdateError(UpdateErrorKind::SignatureInvalid, std::string(minisign::error_text(error)));
}

}  // namespace

std::expected<ReleaseSignature, UpdateError> parse_release_signature(std::string_view signature_base64,
                                                                     std::string_view pubkey_base64) {
  const auto key_text = decode_text(pubkey_base64);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(signature_error(key.error()));

  const auto signature_text = decode_text(signature_base64);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = minisign::parse_signature(*signature_text);
  if (!signature) return std::unexpected(signature_error(signature.error()));
  return ReleaseSignature{*key, std::move(*signature)};
}

std::expected<std::string, UpdateError> verify_release_signature(std::span<const unsigned char> data,
                                                                 const ReleaseSignature& parsed,
                                                                 const minisign::FileDigest* digest) {
  if (const auto verified = minisign::verify(parsed.key, parsed.signature, data, digest); !verified) {
    return std::unexpected(signature_error(verified.error()));
  }
  // Reached only after minisign::verify() succeeded; a failed signature gives the caller an error
  // in place of its comment.
  return parsed.signature.trusted_comment;
}

std::expected<std::string, UpdateError> verify_release_signature(std::span<const unsigned char> data,
                                                                 std::string_view signature_base64,
                                                                 std::string_view pubkey_base64) {
  const auto parsed = parse_release_signature(signature_base64, pubkey_base64);
  if (!parsed) return std::unexpected(parsed.error());
  return verify_release_signature(data, *parsed);
}

}  // namespace mv::updater
