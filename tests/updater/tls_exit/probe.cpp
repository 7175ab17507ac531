// Ends the process with exit() while another thread keeps reading the
// system's certificates through OpenSSL, as a window closed during the update
// check does. With --keep the TLS library is loaded first, the way the
// updater loads it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "updater/ca_certificates.hpp"
#include "updater/tls_library.hpp"

namespace {
std::atomic<bool> loaded{false};
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--keep") (void)mv::updater::load_tls_library();
  std::thread([] {
    for (;;) {
      (void)mv::updater::load_ca_certificates("/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs");
      loaded = true;
    }
  }).detach();
  while (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::exit(0);
}
