// Where the updater finds the certificates it trusts: the CA file and the CA
// directory laid out as different distributions lay them out, each tried
// against the local HTTPS server whose certificate the test CA signed.
#include "updater/ca_certificates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "https_fixture_env.hpp"
#include "updater/http_client.hpp"
#include "updater/update_check.hpp"

namespace mv::updater {
namespace {

namespace fs = std::filesystem;
using mv::test::read_file;
using mv::test::write_file;
using test::https_env;

// Points SSL_CERT_FILE and SSL_CERT_DIR elsewhere for one test.
class CertLocations {
 public:
  // Remembers only variables that are set, so the destructor can tell an unset one from an empty
  // one. Values are copied into strings because setenv may invalidate what getenv returned.
  CertLocations(const fs::path& file, const fs::path& dir) {
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    setenv("SSL_CERT_FILE", file.c_str(), 1);
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
  }
  // Clears both first, then restores the saved ones; a variable that was unset before ends up
  // unset again.
  ~CertLocations() {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  // Name and former value of each variable that was set at construction.
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string pem(const fs::path& path) { return read_file(path); }

// Asks the openssl tool for the hash under which OpenSSL looks up a certificate in a directory.
// The trailing newline must go, since the result becomes part of a file name.
std::string subject_hash(const fs::path& cert) {
  std::string out = run_capture("openssl x509 -hash -noout -in '" + cert.string() + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Sends one request with default transport settings, so the server's certificate is checked. Which
// certificates are trusted depends on the two variables, so callers create a CertLocations first.
// The server is shared between tests, and its routes are set anew here.
std::expected<ResponseHead, HttpFailure> get_from_test_server() {
  auto& server = *https_env().server;
  server.set_routes({{"/ca", {{"status", 200}, {"body", "ok"}}}});
  return http_get(TransportSettings{}, server.url("/ca"), {}, HttpHandlers{});
}

struct Layout {
  const char* name;
  // Makes the layout; `file` and `dir` are where the variables point.
  std::function<void(const fs::path& root, const fs::path& file, const fs::path& dir)> make;
  // Copies of one certificate count once, whether repeated in the file, the directory or through a
  // link.
  std::size_t certificates;  // distinct certificates found
  bool server_trusted;
};

TEST(CaCertificates, LayoutsOfTheDistributions) {
  auto& env = https_env();
  const fs::path ca = env.certs.ca;
  // A certificate the test server's chain does not lead to.
  const fs::path other = env.certs.self_signed_cert;
  // Has the right framing lines, but its content is not a certificate. The loader must skip it and
  // still find the one that follows.
  const std::string damaged = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const Layout layouts[] = {
      {"no file; the directory holds one bundle named ca-bundle.crt",
       [&](const fs::path&, const fs::path&, const fs::path& dir) {
         fs::create_directories(dir);
         write_file(dir / "ca-bundle.crt", pem(other) + pem(ca));
       },
       2, true},
      {"the file only; no directory",
       [&](const fs::path&, const fs::path& file, const fs::path&) { write_file(file, pem(ca)); }, 1, true},
      {"no file; the directory holds hash links only",
       [&](const fs::path& root, const fs::path&, const fs::path& dir) {
         fs::create_directories(root / "store");
         fs::create_directories(dir);
         write_file(root / "store" / "test-ca.pem", pem(ca));
         // The link has the form hash.0, the name OpenSSL expects in a certificate directory. The
         // real file lies outside that directory, so the certificate can be found only by
         // following the link.
         fs::create_symlink(root / "store" / "test-ca.pem", dir / (subject_hash(ca) + ".0"));
       },
       1, true},
      {"the file and the directory hold the same certificates",
       [&](const fs::path&, const fs::path& file, const fs::path& dir) {
         // The test CA appears three times, in the file, as a directory entry and through the
         // link, and the other certificate twice. The five occurrences must still count as 2.
         write_file(file, pem(ca) + pem(other));
         fs::create_directories(dir);
         write_file(dir / "test-ca.pem", pem(ca));
         fs::create_symlink(dir / "test-ca.pem", dir / (subject_hash(ca) + ".0"));
         write_file(dir / "other.pem", pem(other));
       },
       2, true},
      {"a damaged block before the test CA in the bundle",
       [&](const fs::path&, const fs::path& file, const fs::path&) { write_file(file, damaged + pem(ca)); }, 1, true},
      {"only a certificate that did not sign the server's",
       [&](const fs::path&, const fs::path& file, const fs::path&) { write_file(file, pem(other)); }, 1, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir root;
    // Only names the two paths; whether anything exists there is up to the layout, and each layout
    // gets a fresh root.
    fs::path file = root / "ca-certificates.crt", dir = root / "certs";
    layout.make(root.path(), file, dir);

    // Loads directly from the paths first, which checks the count without involving the variables
    // or the network.
    auto loaded = load_ca_certificates(file, dir);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->count, layout.certificates);

    // Must live until the request is done, as its destructor puts the former variables back.
    CertLocations locations(file, dir);
    auto answer = get_from_test_server();
    if (layout.server_trusted) {
      ASSERT_TRUE(answer.has_value()) << answer.error().message() << ": " << answer.error().detail;
      EXPECT_EQ(answer->status, 200);
    } else {
      ASSERT_FALSE(answer.has_value());
      // Certificates were loaded but none vouches for the server, so the failure belongs to the
      // request and not to building the client.
      EXPECT_EQ(answer.error().kind, HttpFailureKind::Request) << answer.error().detail;
    }
  }
}

TEST(CaCertificates, NothingToLoadRefusesBeforeAnyRequest) {
  auto& env = https_env();
  const Layout layouts[] = {
      {"neither exists", [](const fs::path&, const fs::path&, const fs::path&) {}, 0, false},
      {"both empty",
       [](const fs::path&, const fs::path& file, const fs::path& dir) {
         write_file(file, "");
         fs::create_directories(dir);
       },
       0, false},
      {"no certificate in either",
       [&](const fs::path&, const fs::path& file, const fs::path& dir) {
         // A private key is also PEM text, so this shows that only certificate blocks count.
         write_file(file, read_file(env.certs.trusted_key));
         fs::create_directories(dir);
         write_file(dir / "README", "certificates go here\n");
       },
       0, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir root;
    fs::path file = root / "ca-certificates.crt", dir = root / "certs";
    layout.make(root.path(), file, dir);
    auto loaded = load_ca_certificates(file, dir);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "No CA certificates were loaded from the system");

    CertLocations locations(file, dir);
    auto answer = get_from_test_server();
    ASSERT_FALSE(answer.has_value());
    // Builder, not Request: with nothing to trust, the client fails before it connects.
    EXPECT_EQ(answer.error().kind, HttpFailureKind::Builder);
    EXPECT_EQ(answer.error().detail, "No CA certificates were loaded from the system");

    // The check stops with the client's message; nothing reached the server.
    UpdaterSettings settings;
    settings.endpoints = {env.server->url("/ca")};
    settings.pubkey = "cHVia2V5";
    auto checker = build_update_checker("mournvale", *parse_semver("0.1.5"), settings, {});
    ASSERT_TRUE(checker.has_value());
    // This route would answer if the check got as far as the server; the empty request list below
    // shows that it did not.
    env.server->set_routes({{"/ca", {{"status", 204}}}});
    auto result = check(*checker);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), UpdateErrorKind::HttpClient);
    // The check reports the general message, while the cause was in the detail of the direct
    // request above.
    EXPECT_EQ(result.error().message(), "builder error");
    EXPECT_TRUE(env.server->requests().empty());
  }
}

// The certificates are read once and kept: a request after the files have
// gone still trusts what the first one read.
TEST(CaCertificates, ReadOnceAndKept) {
  auto& env = https_env();
  TempDir root;
  fs::path file = root / "ca-certificates.crt", dir = root / "certs";
  write_file(file, pem(env.certs.ca));
  // What is kept cannot be shared between all locations: the layouts above run in one process and
  // each expects its own result.
  CertLocations locations(file, dir);
  auto first = get_from_test_server();
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  // The directory was never created, so after this neither location holds a certificate, and the
  // second request can succeed only with what was kept.
  fs::remove(file);
  auto again = get_from_test_server();
  ASSERT_TRUE(again.has_value()) << again.error().detail;
  EXPECT_EQ(again->status, 200);
}

}  // namespace
}  // namespace mv::updater
