#pragma once
// The certificate authorities the updater trusts: everything the system keeps
// in its CA file and in the files of its CA directory. Distributions lay these
// out differently (one bundle file and hash links, a bundle under another
// name inside the directory, no hash links at all), so every file is read and
// every certificate in it counts, whatever the file is called.

#include <openssl/x509.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mv::updater {

inline constexpr std::string_view kNoCaCertificates = "No CA certificates were loaded from the system";

using TrustStorePtr = std::shared_ptr<X509_STORE>;

struct CaCertificates {
  TrustStorePtr store;  // every certificate found, each once, trust settings included
  std::size_t count = 0;
};

// Reads `file` when it exists and every regular file directly inside `dir`
// (links followed), adding each PEM certificate that parses to one store as
// it is read, once. Files
// and blocks that cannot be read or parsed are passed over. Fails with
// kNoCaCertificates when not one certificate was found.
std::expected<CaCertificates, std::string> load_ca_certificates(const std::filesystem::path& file,
                                                                const std::filesystem::path& dir);

}  // namespace mv::updater
