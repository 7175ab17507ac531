/*
 * Parses minisign keys and signatures and checks a file against them. LineReader splits the text
 * and decode_exact turns a base64 line into a fixed-size array, so the parsers can cut out fields
 * at constant offsets. verify then takes both parsed records, rules out a different key, and makes
 * two Ed25519 checks with that key: one over the file or its digest, one over the signature and
 * its trusted comment. Both must pass.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "updater/base64.hpp"

namespace mv::updater::minisign {
namespace {

constexpr std::string_view kInvalidEncodingText = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithmText =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kKeyMismatchText = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailedText = "The signature verification failed";

// Lines end at a line feed, which may be preceded by a carriage return; the
// last line needs no line feed, and nothing after a final line feed counts as
// another line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // A blank line comes back as an empty view, distinct from nothing at the end. The text "a\r\nb"
  // gives "a", then "b", then nothing.
  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t end = rest_.find('\n');
    // Hands out the remainder and empties it in one step, so the next call reports the end.
    if (end == std::string_view::npos) return std::exchange(rest_, std::string_view{});
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

// Decodes a base64 line that must hold exactly N bytes.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> decode_exact(std::optional<std::string_view> line) {
  // Taking the optional straight from next() lets a missing line, bad base64 and a wrong length
  // all end as the same empty result.
  if (!line) return std::nullopt;
  const auto bytes = decode_base64(*line);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<unsigned char, N> out;
  std::ranges::copy(*bytes, out.begin());
  return out;
}

bool verify_ed25519(std::span<const unsigned char, kSignatureSize> signature, std::span<const unsigned char> message,
                    const PublicKey& key) {
  // Libsodium returns 0 for a signature that verifies.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

std::string_view error_text(Error error) {
  switch (error) {
    case Error::InvalidEncoding:
      return kInvalidEncodingText;
    case Error::UnsupportedAlgorithm:
      return kUnsupportedAlgorithmText;
    case Error::KeyMismatch:
      return kKeyMismatchText;
    case Error::VerificationFailed:
      return kVerificationFailedText;
  }
  return kVerificationFailedText;
}

std::expected<PublicKey, Error> parse_public_key(std::string_view text) {
  LineReader lines(text);
  if (!lines.next()) return std::unexpected(Error::InvalidEncoding);  // untrusted comment
  const auto key_line = decode_exact<kPublicKeyLineSize>(lines.next());
  if (!key_line) return std::unexpected(Error::InvalidEncoding);

  const auto& bytes = *key_line;
  if (bytes[0] != kAlgorithmFamily || (bytes[1] != kAlgorithmPrehashed && bytes[1] != kAlgorithmRaw)) {
    return std::unexpected(Error::UnsupportedAlgorithm);
  }
  PublicKey key;
  // Of the 42 bytes, 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key.
  auto id_begin = bytes.begin() + kAlgorithmSize;
  std::copy(id_begin, id_begin + kKeyIdSize, key.key_id.begin());
  std::copy(id_begin + kKeyIdSize, bytes.end(), key.key.begin());
  return key;
}

// The reader only moves forward, so the calls to next() must keep the order of the file's lines.
// The layout is checked before the algorithm, so a malformed file with an unknown algorithm
// reports InvalidEncoding.
std::expected<Signature, Error> parse_signature(std::string_view text) {
  LineReader lines(text);
  if (!lines.next()) return std::unexpected(Error::InvalidEncoding);  // untrusted comment, not covered by anything
  const auto signature_line = decode_exact<kSignatureLineSize>(lines.next());
  if (!signature_line) return std::unexpected(Error::InvalidEncoding);
  const auto comment_line = lines.next();
  if (!comment_line) return std::unexpected(Error::InvalidEncoding);
  const auto global_signature = decode_exact<kSignatureSize>(lines.next());
  if (!global_signature || !comment_line->starts_with(kTrustedCommentPrefix)) {
    return std::unexpected(Error::InvalidEncoding);
  }

  const auto& bytes = *signature_line;
  Signature signature;
  if (bytes[0] == kAlgorithmFamily && bytes[1] == kAlgorithmRaw) {
    signature.message = SignedMessage::RawFile;
  } else if (bytes[0] == kAlgorithmFamily && bytes[1] == kAlgorithmPrehashed) {
    signature.message = SignedMessage::FileDigest;
  } else {
    return std::unexpected(Error::UnsupportedAlgorithm);
  }
  auto id_begin = bytes.begin() + kAlgorithmSize;
  std::copy(id_begin, id_begin + kKeyIdSize, signature.key_id.begin());
  std::copy(id_begin + kKeyIdSize, bytes.end(), signature.signature.begin());
  // The prefix is dropped because the global signature covers only the text after it; verify uses
  // this field as it stands.
  signature.trusted_comment = std::string(comment_line->substr(kTrustedCommentPrefix.size()));
  signature.global_signature = *global_signature;
  return signature;
}

// When a FileDigest signature comes with a `digest`, `file` is not read at all, so the caller must
// pass the digest of exactly those bytes.
std::expected<void, Error> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const unsigned char> file, const FileDigest* digest) {
  // A signature by another key cannot verify; saying so is more useful than
  // a bare verification failure, and costs no cryptography.
  if (signature.key_id != key.key_id) return std::unexpected(Error::KeyMismatch);
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return std::unexpected(Error::VerificationFailed);

  // Declared outside the branch because `message` may view it until the check below.
  FileDigest computed;
  std::span<const unsigned char> message = file;
  if (signature.message == SignedMessage::FileDigest) {
    if (!digest) {
      crypto_generichash(computed.data(), computed.size(), file.data(), file.size(), nullptr, 0);
      digest = &computed;
    }
    message = *digest;
  }
  if (!verify_ed25519(signature.signature, message, key)) return std::unexpected(Error::VerificationFailed);

  // The global signature binds the trusted comment to the file signature.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment: a comment of 20
  // bytes makes 84. Order and content must match what was signed.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!verify_ed25519(signature.global_signature, global_message, key)) {
    return std::unexpected(Error::VerificationFailed);
  }
  return {};
}

}  // namespace mv::updater::minisign
