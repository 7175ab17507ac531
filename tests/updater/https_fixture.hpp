#pragma once
// Local HTTPS servers for the updater tests, with certificates made by the
// openssl CLI at test time: a test CA (trusted through SSL_CERT_FILE), a
// server certificate it signed for 127.0.0.1, one it signed for another
// host name, and a self-signed one it did not sign.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace mv::updater::test {

struct Certificates {
  std::filesystem::path ca;
  std::filesystem::path trusted_cert, trusted_key;        // signed by the CA, for 127.0.0.1
  std::filesystem::path wrong_host_cert, wrong_host_key;  // signed by the CA, for another name
  std::filesystem::path self_signed_cert, self_signed_key;
};

// Creates the certificates in `dir` with openssl.
Certificates make_certificates(const std::filesystem::path& dir);

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;
  // Replaces every route (see https_server.py) and clears the request log.
  void set_routes(const nlohmann::json& routes);
  // The requests received since the last set_routes, in order.
  std::vector<nlohmann::json> requests() const;

 private:
  TempDir root_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// Runs a command through the shell; fails the current test on a non-zero status.
void run_or_fail(const std::string& command);

}  // namespace mv::updater::test
