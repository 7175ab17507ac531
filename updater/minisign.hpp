#pragma once
// Minisign public keys and signatures: parsing of the two text formats and
// Ed25519 verification of a file against them (libsodium does the
// cryptography). Parsing decodes into fixed-size records, so every later step
// works on exactly the sizes the format defines.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mv::updater::minisign {

inline constexpr std::size_t kAlgorithmSize = 2;
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kPublicKeySize = 32;  // Ed25519 public key
inline constexpr std::size_t kSignatureSize = 64;  // Ed25519 signature
inline constexpr std::size_t kDigestSize = 64;     // BLAKE2b-512

// Key line: algorithm, key id, key. Signature line: algorithm, key id, signature.
inline constexpr std::size_t kPublicKeyLineSize = kAlgorithmSize + kKeyIdSize + kPublicKeySize;  // 42
inline constexpr std::size_t kSignatureLineSize = kAlgorithmSize + kKeyIdSize + kSignatureSize;  // 74

// First algorithm byte of every key and signature; the second selects the
// message: the file itself, or the file's BLAKE2b-512 digest.
inline constexpr unsigned char kAlgorithmFamily = 'E';
inline constexpr unsigned char kAlgorithmRaw = 'd';
inline constexpr unsigned char kAlgorithmPrehashed = 'D';
inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

using KeyId = std::array<unsigned char, kKeyIdSize>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, kPublicKeySize> key{};
};

enum class SignedMessage { RawFile, FileDigest };

// BLAKE2b-512 of the file, what a FileDigest signature signs.
using FileDigest = std::array<unsigned char, kDigestSize>;

struct Signature {
  SignedMessage message = SignedMessage::FileDigest;
  KeyId key_id{};
  std::array<unsigned char, kSignatureSize> signature{};
  std::string trusted_comment;  // without its prefix
  std::array<unsigned char, kSignatureSize> global_signature{};
};

enum class Error { InvalidEncoding, UnsupportedAlgorithm, KeyMismatch, VerificationFailed };

// The checker's texts, exactly as the user sees them.
std::string_view error_text(Error error);

// The decoded public key file: a comment line, then the base64 key line.
std::expected<PublicKey, Error> parse_public_key(std::string_view text);

// The decoded signature file: untrusted comment, signature line, trusted
// comment line, global signature line.
std::expected<Signature, Error> parse_signature(std::string_view text);

// Checks the key id first, then the signature over the file, then the global
// signature over the signature and the trusted comment.
// For a FileDigest signature, `digest` may hold the file's digest computed
// while the file arrived; it is ignored for a RawFile signature.
std::expected<void, Error> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const unsigned char> file, const FileDigest* digest = nullptr);

}  // namespace mv::updater::minisign
