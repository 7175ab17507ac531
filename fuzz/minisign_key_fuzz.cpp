// The minisign public key parser on arbitrary decoded key files.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace minisign = mv::updater::minisign;
  const auto key = minisign::parse_public_key(std::string_view(reinterpret_cast<const char*>(data), size));
  // A parsed key needs a comment line and a key line of exactly 56 symbols after it.
  if (key && size < 57) std::abort();
  return 0;
}
