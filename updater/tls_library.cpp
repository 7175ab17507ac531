#include "updater/tls_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace mv::updater {
namespace {

// The sonames of the libraries the headers describe.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8, "libcurl's soname is libcurl.so.4");
constexpr const char* kCurlLibrary = "libcurl.so.4";
static_assert(OPENSSL_VERSION_MAJOR == 3, "OpenSSL 3's sonames end in .so.3");
constexpr const char* kSslLibrary = "libssl.so.3";
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

std::string loader_error(const char* what) {
  const char* error = dlerror();
  return std::string("could not load ") + what + ": " + (error ? error : "unknown error");
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& out, std::string& error) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    if (error.empty()) error = loader_error(name);
    return false;
  }
  out = reinterpret_cast<Function>(symbol);
  return true;
}

std::expected<TlsLibrary, std::string> load() {
  // Kept for the life of the process (RTLD_NODELETE), and private to the
  // updater (RTLD_LOCAL): nothing else in the process binds to them.
  constexpr int kFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  void* crypto = dlopen(kCryptoLibrary, kFlags);
  if (!crypto) return std::unexpected(loader_error(kCryptoLibrary));
  void* ssl = dlopen(kSslLibrary, kFlags);
  if (!ssl) return std::unexpected(loader_error(kSslLibrary));
  void* curl = dlopen(kCurlLibrary, kFlags);
  if (!curl) return std::unexpected(loader_error(kCurlLibrary));
  TlsLibrary lib{};
  std::string error;
  bool ok = resolve(curl, "curl_global_init", lib.global_init, error);
  ok &= resolve(curl, "curl_easy_init", lib.easy_init, error);
  ok &= resolve(curl, "curl_easy_cleanup", lib.easy_cleanup, error);
  ok &= resolve(curl, "curl_easy_setopt", lib.easy_setopt, error);
  ok &= resolve(curl, "curl_easy_getinfo", lib.easy_getinfo, error);
  ok &= resolve(curl, "curl_easy_perform", lib.easy_perform, error);
  ok &= resolve(curl, "curl_easy_strerror", lib.easy_strerror, error);
  ok &= resolve(curl, "curl_slist_append", lib.slist_append, error);
  ok &= resolve(curl, "curl_slist_free_all", lib.slist_free_all, error);
  ok &= resolve(crypto, "OPENSSL_init_crypto", lib.OPENSSL_init_crypto, error);
  ok &= resolve(ssl, "SSL_CTX_set1_cert_store", lib.SSL_CTX_set1_cert_store, error);
  ok &= resolve(crypto, "X509_STORE_new", lib.X509_STORE_new, error);
  ok &= resolve(crypto, "X509_STORE_free", lib.X509_STORE_free, error);
  ok &= resolve(crypto, "X509_STORE_add_cert", lib.X509_STORE_add_cert, error);
  ok &= resolve(crypto, "X509_free", lib.X509_free, error);
  ok &= resolve(crypto, "BIO_new_mem_buf", lib.BIO_new_mem_buf, error);
  ok &= resolve(crypto, "BIO_free", lib.BIO_free, error);
  ok &= resolve(crypto, "PEM_read_bio_X509_AUX", lib.PEM_read_bio_X509_AUX, error);
  ok &= resolve(crypto, "ERR_clear_error", lib.ERR_clear_error, error);
  if (!ok) return std::unexpected(error);
  // The first initialisation decides whether OpenSSL registers its handler
  // with atexit(); later ones (libcurl's included) keep that choice.
  lib.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  return lib;
}

const std::expected<TlsLibrary, std::string>& loaded() {
  static const std::expected<TlsLibrary, std::string> result = load();
  return result;
}

}  // namespace

std::expected<const TlsLibrary*, std::string> load_tls_library() {
  const auto& result = loaded();
  if (!result) return std::unexpected(result.error());
  return &*result;
}

const TlsLibrary& tls_library() {
  const auto& result = loaded();
  // Reached only after a successful load; anything else is a programming
  // error that must not call through a null pointer.
  if (!result) std::abort();
  return *result;
}

}  // namespace mv::updater
