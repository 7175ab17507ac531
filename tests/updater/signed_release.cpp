/*
 * Makes real signatures for the tests by running the minisign program, and turns them into the
 * updates a check would offer. make_release writes a file, signs it with the fixture's secret key
 * and encodes the signature file as base64; update_for parses that text again with the key from
 * test_pubkey. The two fixture keys must therefore belong together.
 */
#include "signed_release.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <random>
#include <utility>

#include "updater/release_signature.hpp"

namespace mv::updater::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, with no error. The stream buffer iterator
// keeps whitespace, which matters for signatures and binary content.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text as one single-quoted shell word.
std::string shell_word(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

HttpsServer& server() { return *https_env().server; }

std::string to_base64(std::string_view bytes) {
  // The length from libsodium counts the terminating zero: three bytes need 5, four characters and
  // the zero.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

Release make_release(const TempDir& dir, const std::string& name, const std::string& content, bool legacy,
                     const std::string& trusted_comment) {
  Release r{dir.path() / name, content, {}};
  // The temporary stream closes at the end of this statement, so the content is on disk before
  // minisign reads it.
  std::ofstream(r.file, std::ios::binary) << content;
  fs::path sig = dir.path() / (name + ".minisig");
  std::string comment = trusted_comment.empty() ? "" : " -t " + shell_word(trusted_comment);
  // With /dev/null as its input, minisign meets the end of input at a prompt instead of holding up
  // the test run.
  run_or_fail(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" MV_FIXTURES_DIR "/test-release.key' -m '" +
              r.file.string() + "' -x '" + sig.string() + "'" + comment + " </dev/null");
  r.signature = to_base64(read_text(sig));
  return r;
}

std::string random_bytes(std::size_t n) {
  std::string s(n, '\0');
  // The fixed seed makes a shorter result the beginning of a longer one.
  std::mt19937 gen(42);
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string test_pubkey() {
  std::string key = read_text(MV_FIXTURES_DIR "/test-release.pubkey");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

PendingUpdate update_for(const std::string& url, const std::string& signature) {
  PendingUpdate u;
  u.download_url = url;
  u.signature = signature;
  auto parsed = parse_release_signature(signature, test_pubkey());
  if (!parsed) {
    // This records the failure without leaving the function, so the caller still gets an update,
    // with its release_signature left as default.
    ADD_FAILURE() << "the signature of a test release does not parse: " << parsed.error().message();
    return u;
  }
  u.release_signature = std::move(*parsed);
  return u;
}

std::string content_of(const ReleaseFile& release) { return read_text(release.path()); }

}  // namespace mv::updater::test
