#include "updater/ca_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "updater/tls_library.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";

struct BioDeleter {
  void operator()(BIO* b) const noexcept { tls_library().BIO_free(b); }
};
struct X509Deleter {
  void operator()(X509* x) const noexcept { tls_library().X509_free(x); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Certificates are never encrypted; an encrypted block must not make OpenSSL
// ask for a password on the terminal.
int no_password(char*, int, int, void*) noexcept { return 0; }

std::optional<std::string> read_whole(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

class Collector {
 public:
  // Every PEM block of `text` on its own, so that one damaged block does
  // not hide the others of a bundle.
  void add_file(std::string_view text) {
    std::size_t pos = text.find(kPemBegin);
    while (pos != std::string_view::npos) {
      std::size_t end = text.find(kPemEnd, pos + kPemBegin.size());
      if (end == std::string_view::npos) return;
      std::size_t next = text.find(kPemBegin, pos + kPemBegin.size());
      if (next < end) {  // a block without its end line
        pos = next;
        continue;
      }
      std::size_t line_end = text.find('\n', end);
      std::size_t stop = line_end == std::string_view::npos ? text.size() : line_end + 1;
      add_block(text.substr(pos, stop - pos));
      pos = text.find(kPemBegin, stop);
    }
  }

  std::expected<CaCertificates, std::string> take() && {
    tls_library().ERR_clear_error();
    if (!result_.store) return std::unexpected(std::string("out of memory"));
    return std::move(result_);
  }

 private:
  // Plain and trusted certificates both count; any other block (a key, a
  // revocation list) is not a certificate and is passed over. The same
  // certificate is usually there more than once (in the bundle, as a hash
  // link, under its own name), so the text is compared before parsing.
  void add_block(std::string_view block) {
    std::string key;
    key.reserve(block.size());
    for (char c : block)
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') key.push_back(c);
    if (seen_.contains(key)) return;
    BioPtr in(tls_library().BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
    if (!in) return;
    // Read as it came: a trusted certificate keeps its trust settings.
    X509Ptr cert(tls_library().PEM_read_bio_X509_AUX(in.get(), nullptr, no_password, nullptr));
    if (!cert || !result_.store) return;
    seen_.insert(std::move(key));
    // The store takes its own reference.
    tls_library().X509_STORE_add_cert(result_.store.get(), cert.get());
    ++result_.count;
  }

  std::unordered_set<std::string> seen_;
  CaCertificates result_{TrustStorePtr(tls_library().X509_STORE_new(), tls_library().X509_STORE_free), 0};
};

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::expected<CaCertificates, std::string> load_ca_certificates(const fs::path& file, const fs::path& dir) {
  if (auto lib = load_tls_library(); !lib) return std::unexpected(lib.error());
  Collector collector;
  if (auto text = read_whole(file)) collector.add_file(*text);
  for (const auto& path : files_in(dir))
    if (auto text = read_whole(path)) collector.add_file(*text);
  auto found = std::move(collector).take();
  if (found && found->count == 0) return std::unexpected(std::string(kNoCaCertificates));
  return found;
}

}  // namespace mv::updater
