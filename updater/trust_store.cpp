#include "updater/trust_store.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <mutex>
#include <optional>
#include <utility>

#include "updater/ca_certificates.hpp"
#include "updater/tls_library.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

struct BioDeleter {
  void operator()(BIO* b) const noexcept { tls_library().BIO_free(b); }
};

int no_password(char*, int, int, void*) noexcept { return 0; }

// One store holding every certificate of `pem`, trust settings included.
std::expected<TrustStorePtr, std::string> build_store(const CaCertificates& certificates) {
  auto loaded = load_tls_library();
  if (!loaded) return std::unexpected(loaded.error());
  const TlsLibrary& tls = **loaded;
  TrustStorePtr store(tls.X509_STORE_new(), tls.X509_STORE_free);
  std::unique_ptr<BIO, BioDeleter> in(
      tls.BIO_new_mem_buf(certificates.pem.data(), static_cast<int>(certificates.pem.size())));
  if (!store || !in) return std::unexpected(std::string("out of memory"));
  while (X509* cert = tls.PEM_read_bio_X509_AUX(in.get(), nullptr, no_password, nullptr)) {
    tls.X509_STORE_add_cert(store.get(), cert);  // takes its own reference; a duplicate is ignored
    tls.X509_free(cert);
  }
  tls.ERR_clear_error();  // the end of the text reads as an error
  return store;
}

struct Cache {
  std::mutex mutex;
  std::optional<std::pair<fs::path, fs::path>> locations;
  std::expected<TrustStorePtr, std::string> result = std::unexpected(std::string());
};

}  // namespace

std::expected<TrustStorePtr, std::string> trust_store(const fs::path& file, const fs::path& dir) {
  static Cache cache;
  std::lock_guard lock(cache.mutex);
  if (!cache.locations || cache.locations->first != file || cache.locations->second != dir) {
    auto loaded = load_ca_certificates(file, dir);
    cache.result = loaded ? build_store(*loaded) : std::unexpected(loaded.error());
    cache.locations.emplace(file, dir);
  }
  return cache.result;
}

}  // namespace mv::updater
