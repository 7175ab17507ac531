#pragma once
// Verification of a downloaded release against the configured public key.
// Only bytes that passed this check may be installed.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// The configured key and a release's signature, decoded and parsed once,
// when the release is offered; every later step works on these.
struct ReleaseSignature {
  minisign::PublicKey key;
  minisign::Signature signature;

  // Whether the signature is one over the file's digest, which can then be
  // computed while the file downloads.
  bool over_digest() const { return signature.message == minisign::SignedMessage::FileDigest; }
};

// `signature_base64` is the manifest's signature: base64 of the whole
// minisign signature file. `pubkey_base64` is the configured key: base64 of
// the minisign public key file. The key is read first, so a bad key is
// reported whatever the signature holds.
std::expected<ReleaseSignature, UpdateError> parse_release_signature(std::string_view signature_base64,
                                                                     std::string_view pubkey_base64);

// Both forms of signature (over the file, and over its BLAKE2b-512 digest)
// are accepted. `digest`, when given, is the digest of `data` computed while
// it arrived. Gives the verified trusted comment (without its
// "trusted comment: " prefix).
std::expected<std::string, UpdateError> verify_release_signature(std::span<const unsigned char> data,
                                                                 const ReleaseSignature& parsed,
                                                                 const minisign::FileDigest* digest = nullptr);

// The same for a caller that holds the two texts: parses them, then verifies.
std::expected<std::string, UpdateError> verify_release_signature(std::span<const unsigned char> data,
                                                                 std::string_view signature_base64,
                                                                 std::string_view pubkey_base64);

}  // namespace mv::updater
