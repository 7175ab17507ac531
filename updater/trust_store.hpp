#pragma once
// The certificate authorities the updater trusts, as one OpenSSL store built
// from the system's certificates on first use and kept for the life of the
// process: the files are read and parsed once, not for every request.

#include <openssl/x509.h>

#include "updater/ca_certificates.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace mv::updater {

// The store of every certificate load_ca_certificates finds at `file` and in
// `dir`, or its error. The result is kept and given again while the
// locations stay the same (in a running program they never change); other
// locations load afresh. Safe to call from any thread.
std::expected<TrustStorePtr, std::string> trust_store(const std::filesystem::path& file,
                                                      const std::filesystem::path& dir);

}  // namespace mv::updater
