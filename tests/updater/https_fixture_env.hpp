#pragma once
// The process-wide test CA and trusted server, made on first use. The CA is
// trusted through SSL_CERT_FILE, as the updater reads it.

#include "https_fixture.hpp"

namespace mv::updater::test {

struct HttpsEnv {
  TempDir dir;
  Certificates certs;
  std::unique_ptr<HttpsServer> server;
};

HttpsEnv& https_env();

}  // namespace mv::updater::test
