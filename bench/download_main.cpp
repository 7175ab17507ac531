// Downloads and verifies one release the way the updater does (into a
// private temporary file, removed at exit) and prints the byte count. Exits 0
// when the release verified, 1 with the error text otherwise. Used by bench/download_bench.py; trusts the CA named by
// SSL_CERT_FILE like the updater.
//   mv_bench_download <url> <file holding the base64 signature> <base64 public key>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "updater/download.hpp"
#include "updater/release_signature.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL SIGNATURE_FILE PUBKEY\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string signature{std::istreambuf_iterator<char>(in), {}};
  while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) signature.pop_back();

  // Parsed before the download, as the update check does.
  auto parsed = mv::updater::parse_release_signature(signature, argv[3]);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().message().c_str());
    return 1;
  }
  mv::updater::PendingUpdate update;
  update.download_url = argv[1];
  update.signature = signature;
  update.release_signature = std::move(*parsed);
  std::size_t chunks = 0;
  auto release = mv::updater::download(
      update, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, [] {});
  if (!release) {
    std::fprintf(stderr, "%s\n", release.error().message().c_str());
    return 1;
  }
  std::printf("%llu %zu\n", static_cast<unsigned long long>(release->size()), chunks);
  return 0;
}
