/*
 * Gives the updater tests a local HTTPS server with known certificates. The openssl CLI writes
 * keys and certificates into a directory, then a Python script runs as a child process with one of
 * those pairs. Test and server talk through files in the server's root directory: the port file
 * and the request log come from the child, the routes file from the test. https_env builds all of
 * this once per process and points the environment at the test CA before requests run.
 */
#include "https_fixture.hpp"
#include "https_fixture_env.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mv::updater::test {
namespace fs = std::filesystem;

void run_or_fail(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  // ASSERT_EQ returns from this function only, so a caller goes on to its next command after a
  // failure has been recorded.
  ASSERT_EQ(status, 0) << command;
}

namespace {

// The stream is flushed and closed on return, so a command or a rename that follows sees the full
// text.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Quotes a path for the shell, so spaces in it do not split the argument. The path must not
// contain a single quote itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A key pair and a CSR, then a certificate signed by the CA.
void make_signed(const fs::path& dir, const std::string& name, const std::string& san, const Certificates& c) {
  fs::path key = dir / (name + ".key"), csr = dir / (name + ".csr"), crt = dir / (name + ".crt");
  fs::path ext = dir / (name + ".ext");
  // The subject names are passed to the signing step in this file, because openssl x509 -req does
  // not copy extensions from the request by default.
  write_text(ext, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // -nodes leaves the key unencrypted, so neither openssl nor the server stops to ask for a
  // passphrase.
  run_or_fail("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + q(key) + " -out " +
              q(csr) + " -subj /CN=" + name);
  // Needs ca.key and the CA certificate on disk, so the CA has to be created before the first
  // call.
  run_or_fail("openssl x509 -req -in " + q(csr) + " -CA " + q(c.ca) + " -CAkey " + q(dir / "ca.key") +
              " -CAcreateserial -days 2 -out " + q(crt) + " -extfile " + q(ext));
}

}  // namespace

Certificates make_certificates(const fs::path& dir) {
  Certificates c;
  c.ca = dir / "ca.crt";
  run_or_fail("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
              q(dir / "ca.key") + " -out " + q(c.ca) +
              " -subj '/CN=Mournvale Updater Test CA' -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign");
  make_signed(dir, "trusted", "IP:127.0.0.1,DNS:localhost", c);
  make_signed(dir, "wronghost", "DNS:updates.invalid", c);
  // The reverse case: the address matches, but the certificate does not chain to the test CA.
  run_or_fail("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
              q(dir / "self.key") + " -out " + q(dir / "self.crt") +
              " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
  c.trusted_cert = dir / "trusted.crt";
  c.trusted_key = dir / "trusted.key";
  c.wrong_host_cert = dir / "wronghost.crt";
  c.wrong_host_key = dir / "wronghost.key";
  c.self_signed_cert = dir / "self.crt";
  c.self_signed_key = dir / "self.key";
  return c;
}

HttpsServer::HttpsServer(const fs::path& cert, const fs::path& key) {
  // An empty route table is in place before the child starts.
  set_routes(nlohmann::json::object());
  fs::path port_file = root_.path() / "port";
  std::string script = std::string(MV_TEST_SOURCE_DIR) + "/https_server.py";
  std::vector<std::string> args = {"python3",     script,
                                   "--cert",      cert.string(),
                                   "--key",       key.string(),
                                   "--root",      root_.path().string(),
                                   "--port-file", port_file.string()};
  // These pointers refer into the strings of args, which must stay unchanged until the spawn call
  // returns. The list ends with a null pointer, as posix_spawnp requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The server reads its standard input until the test process goes away.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // If the child kept its copy of the write end, it would never see end-of-file on its own
  // standard input.
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  stdin_fd_ = fds[1];
  if (rc != 0) throw std::runtime_error("could not start python3");

  // Waits at most 300 times 50 ms, about 15 seconds, for the server to report its port. If no
  // number can be read, port_ is 0 and the constructor throws.
  for (int i = 0; i < 300 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(port_file);
  in >> port_;
  if (port_ == 0) throw std::runtime_error("the test server did not start");
}

HttpsServer::~HttpsServer() {
  // The child is told to stop in two ways, by end-of-file and by SIGTERM, and is then reaped.
  // Waiting here means it has ended before root_ is destroyed, since members go after this body.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  // The check matters because kill with a pid of -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::set_routes(const nlohmann::json& routes) {
  write_text(root_.path() / "routes.json.tmp", routes.dump());
  // A rename within one directory replaces the old file in one step, so the server cannot read
  // half-written routes.
  fs::rename(root_.path() / "routes.json.tmp", root_.path() / "routes.json");
  std::error_code ec;
  fs::remove(root_.path() / "requests.log", ec);
}

std::vector<nlohmann::json> HttpsServer::requests() const {
  std::vector<nlohmann::json> out;
  // The log holds one JSON value per line. If no request has come in there is no file, and the
  // result is empty.
  std::ifstream in(root_.path() / "requests.log");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace mv::updater::test

namespace mv::updater::test {

HttpsEnv& https_env() {
  // Destroyed at exit, which stops the server and removes the files.
  static std::unique_ptr<HttpsEnv> env = [] {
    // HttpsEnv declares the directory before the server, so destruction runs the other way round
    // and the server stops while its certificates still exist.
    auto e = std::make_unique<HttpsEnv>();
    e->certs = make_certificates(e->dir.path());
    // Set before any request runs, while this is the only thread.
    setenv("SSL_CERT_FILE", e->certs.ca.c_str(), 1);
    // Keeps an inherited certificate directory from adding trusted roots.
    unsetenv("SSL_CERT_DIR");
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
      unsetenv(name);
    // Without proxy variables the updater asks the desktop's proxy resolver,
    // whose settings backend keeps files in the runtime directory (GLib's
    // fallback for it is the cache directory, which tests watch): a private
    // one, set before GLib first reads it.
    fs::path runtime = e->dir.path() / "runtime";
    fs::create_directory(runtime);
    // Owner-only access (0700) is what the XDG specification demands of a runtime directory.
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    e->server = std::make_unique<HttpsServer>(e->certs.trusted_cert, e->certs.trusted_key);
    return e;
  }();
  return *env;
}

}  // namespace mv::updater::test
