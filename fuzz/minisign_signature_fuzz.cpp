// The minisign signature parser on arbitrary decoded signature files, and
// verification of whatever parses against a fixed key and message.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace minisign = mv::updater::minisign;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto signature = minisign::parse_signature(text);
  if (!signature) return 0;
  if (signature->trusted_comment.size() >= size) std::abort();

  // Same key id as the signature, so verification reaches the cryptography;
  // an all-zero key never verifies anything.
  minisign::PublicKey key;
  key.key_id = signature->key_id;
  static constexpr unsigned char kMessage[] = "release";
  if (minisign::verify(key, *signature, kMessage)) std::abort();
  return 0;
}
