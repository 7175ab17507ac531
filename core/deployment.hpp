#pragma once
// Deployment settings and embedded assets. The definitions are generated at
// build time, one variant per executable (production and test).

#include <span>
#include <string_view>

namespace mv::deployment {

struct AssetEntry {
  std::string_view key;
  std::span<const unsigned char> compressed;
};

// The game's web origin with its trailing slash, e.g. "https://play.mournvale.com/".
std::string_view game_origin();
// The single update manifest endpoint.
std::string_view update_endpoint();
// Where crash reports are sent when the player agrees; empty when sending is
// off for this build.
std::string_view crash_endpoint();
// The release public key: base64 of the minisign public key file.
std::string_view release_pubkey();
// Brotli streams of the embedded front-end files, in table order.
std::span<const AssetEntry> assets();

}  // namespace mv::deployment
