#pragma once
// libcurl and OpenSSL, loaded into the process when the updater first needs
// them rather than when the client starts.
//
// The client checks for updates only after the game's page has loaded.
// Linked into the executable, libcurl and everything it pulls in (OpenSSL,
// GnuTLS through its LDAP and RTMP support, Kerberos, SSH) are mapped,
// relocated and initialised before the first line of the client runs: about
// 20 ms and 5 MiB of the main process on the way to the game's first frame.
// Loaded here, they cost that once the page is up. The system's libraries
// are used as they are; only the moment they are loaded moves.

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <string>

namespace mv::updater {

// The functions the updater calls, resolved from the loaded libraries. The
// types are those of the headers the code is compiled against, so a call
// through a member is checked as a direct call would be. (libcurl's members
// drop the "curl_" prefix: its headers make some of those names macros.)
struct TlsLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::OPENSSL_init_crypto) OPENSSL_init_crypto;
  decltype(&::SSL_CTX_set1_cert_store) SSL_CTX_set1_cert_store;
  decltype(&::X509_STORE_new) X509_STORE_new;
  decltype(&::X509_STORE_free) X509_STORE_free;
  decltype(&::X509_STORE_add_cert) X509_STORE_add_cert;
  decltype(&::X509_free) X509_free;
  decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
  decltype(&::BIO_free) BIO_free;
  decltype(&::PEM_read_bio_X509_AUX) PEM_read_bio_X509_AUX;
  decltype(&::ERR_clear_error) ERR_clear_error;
};

// Loads libcurl and OpenSSL on the first call, from any thread, and
// initialises OpenSSL without its clean-up at exit before anything else can
// initialise it. That clean-up is left out because the update task is never
// waited for: a window closed while the task reads certificates or holds a
// connection ends the process with the task still inside OpenSSL, and a
// clean-up run by exit() would free the tables that thread is reading.
// Every later call gives the same result. The libraries are never unloaded.
// On failure: the loader's message.
std::expected<const TlsLibrary*, std::string> load_tls_library();

// The loaded library; only where load_tls_library() has succeeded before.
const TlsLibrary& tls_library();

}  // namespace mv::updater
