#include "updater/tls_library.hpp"

#include <openssl/crypto.h>

namespace mv::updater {

void keep_tls_library_until_exit() {
  // The first initialisation decides whether OpenSSL registers its handler
  // with atexit(); later ones (libcurl's included) keep that choice.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace mv::updater
