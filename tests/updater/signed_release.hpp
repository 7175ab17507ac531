#pragma once
// Release files signed by the minisign CLI with the test key, served by the
// test HTTPS server, and the pending updates that point at them.

#include <filesystem>
#include <string>
#include <string_view>

#include "https_fixture_env.hpp"
#include "updater/pending_update.hpp"
#include "updater/release_file.hpp"

namespace mv::updater::test {

HttpsServer& server();

struct Release {
  std::filesystem::path file;
  std::string content;
  std::string signature;  // base64 of the signature file, as a manifest carries it
};

// Writes the release and signs it with the minisign CLI and the test key,
// with minisign's own trusted comment unless one is given.
Release make_release(const TempDir& dir, const std::string& name, const std::string& content, bool legacy = false,
                     const std::string& trusted_comment = {});

// Standard base64 with padding, as manifests and the configured key use it.
std::string to_base64(std::string_view bytes);
// The same bytes for the same length, different within it.
std::string random_bytes(std::size_t n);
// The test key in its configured form.
std::string test_pubkey();
// A pending update of `url` as a check offers it: `signature` and the test
// key parsed. A signature that does not parse fails the calling test.
PendingUpdate update_for(const std::string& url, const std::string& signature);
// What a downloaded release file holds.
std::string content_of(const ReleaseFile& release);

}  // namespace mv::updater::test
