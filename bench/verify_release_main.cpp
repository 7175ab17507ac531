// Verifies a release file the way the updater verifies its downloaded file:
// a signature over the digest against the BLAKE2b-512 of the file read in
// blocks (the updater computes it while the file arrives), a signature over
// the file itself against a read-only map of the file; the signature as
// base64 of the signature file, the key in its configured form. Prints the
// wall and CPU seconds spent in verification (hashing or mapping included)
// and exits 0 when it verifies, 1 with the error text otherwise. Used by
// bench/verify_bench.py.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "updater/release_file.hpp"
#include "updater/release_signature.hpp"

namespace {

std::vector<unsigned char> read_all(const char* path) {
  std::vector<unsigned char> out;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  unsigned char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.insert(out.end(), block, block + n);
  close(fd);
  return out;
}

std::string to_base64(std::span<const unsigned char> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// The file's digest, read in the blocks the updater writes.
mv::updater::minisign::FileDigest digest_of(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, mv::updater::minisign::kDigestSize);
  std::vector<unsigned char> block(mv::updater::ReleaseFile::kBlockSize);
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
    crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(n));
  mv::updater::minisign::FileDigest digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RELEASE SIGNATURE_FILE PUBKEY_TEXT_FILE\n", argv[0]);
    return 2;
  }
  if (sodium_init() < 0) return 2;
  const std::string signature = to_base64(read_all(argv[2]));
  const auto key_file = read_all(argv[3]);
  std::string pubkey(key_file.begin(), key_file.end());
  while (!pubkey.empty() && pubkey.back() == '\n') pubkey.pop_back();
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return 2;

  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  std::expected<std::string, mv::updater::UpdateError> result;
  if (const auto parsed = mv::updater::parse_release_signature(signature, pubkey); !parsed) {
    result = std::unexpected(parsed.error());
  } else if (parsed->over_digest()) {
    const auto digest = digest_of(fd);
    result = mv::updater::verify_release_signature({}, *parsed, &digest);
  } else {
    auto mapped = mv::updater::MappedFile::map(fd, static_cast<std::uint64_t>(st.st_size));
    if (!mapped) return 2;
    result = mv::updater::verify_release_signature(mapped->bytes(), *parsed);
  }
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %.6f\n", wall.count(), cpu);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
