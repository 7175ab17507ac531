// Verifies a release file the way the updater does: the whole file in one
// buffer, the signature as base64 of the signature file, the key in its
// configured form. Exit status 0 when it verifies, 1 with the error text
// otherwise. Used by bench/release_bench.py.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>

#include "updater/release_signature.hpp"

namespace {

std::vector<unsigned char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RELEASE SIGNATURE_FILE PUBKEY_TEXT_FILE\n", argv[0]);
    return 2;
  }
  const auto release = read_all(argv[1]);
  const std::string signature = to_base64(read_all(argv[2]));
  const auto key_bytes = read_all(argv[3]);
  std::string pubkey(key_bytes.begin(), key_bytes.end());
  while (!pubkey.empty() && pubkey.back() == '\n') pubkey.pop_back();

  const auto result = mv::updater::verify_release_signature(release, signature, pubkey);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
