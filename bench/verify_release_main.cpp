// Verifies a release file the way the updater does: the whole file in one
// buffer, the signature as base64 of the signature file, the key in its
// configured form. Prints the wall and CPU seconds spent in verification
// alone (after the file was read) and exits 0 when it verifies, 1 with the
// error text otherwise. Used by bench/verify_bench.py.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "updater/release_signature.hpp"

namespace {

// The whole file in one buffer that is not cleared first, as a download
// appends into its buffer.
struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
  std::span<const unsigned char> span() const { return {data.get(), size}; }
};

FileBytes read_all(const char* path) {
  FileBytes out;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return out;
  out.data = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(st.st_size));
  while (out.size < static_cast<std::size_t>(st.st_size)) {
    const ssize_t n = read(fd, out.data.get() + out.size, static_cast<std::size_t>(st.st_size) - out.size);
    if (n <= 0) break;
    out.size += static_cast<std::size_t>(n);
  }
  close(fd);
  return out;
}

std::string to_base64(std::span<const unsigned char> bytes) {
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
  const std::string signature = to_base64(read_all(argv[2]).span());
  const FileBytes key_file = read_all(argv[3]);
  std::string pubkey(key_file.span().begin(), key_file.span().end());
  while (!pubkey.empty() && pubkey.back() == '\n') pubkey.pop_back();

  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  const auto result = mv::updater::verify_release_signature(release.span(), signature, pubkey);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %.6f\n", wall.count(), cpu);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
