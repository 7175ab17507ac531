// The strict base64 decoder: never crashes, reports offsets inside the input,
// agrees with libsodium on ASCII input, and accepts only canonical texts.

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = mv::updater::decode_base64(text);

  if (!decoded) {
    const auto& error = decoded.error();
    if (error.message().empty()) std::abort();
    if (error.kind != mv::updater::Base64Error::Kind::InvalidPadding &&
        error.kind != mv::updater::Base64Error::Kind::InvalidLength && error.offset >= size) {
      std::abort();
    }
  } else {
    // Whatever is accepted must be exactly the standard encoding of its bytes.
    std::string encoded(sodium_base64_encoded_len(decoded->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), decoded->data(), decoded->size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.pop_back();
    if (encoded != text) std::abort();
  }

  bool ascii = true;
  for (std::size_t i = 0; i < size; ++i) ascii = ascii && data[i] < 0x80;
  if (ascii) {
    std::string bytes(size, '\0');
    std::size_t length = 0;
    const bool sodium_ok = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                                             size, nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    if (sodium_ok != decoded.has_value()) std::abort();
    if (sodium_ok && std::string_view(bytes.data(), length) !=
                         std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())) {
      std::abort();
    }
  }
  return 0;
}
