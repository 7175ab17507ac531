#pragma once
// The updater plugin's settings, parsed from its entry of the plugin map.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

// How long a transfer may go without receiving a byte (connection set-up
// included) before it fails.
inline constexpr std::chrono::milliseconds kStallLimit = std::chrono::seconds(30);

// The largest release the updater downloads: far beyond any real release, so
// it only stops a host that sends without end.
inline constexpr std::uint64_t kReleaseSizeLimit = std::uint64_t{4} << 30;  // 4 GiB

// How the updater's HTTPS client reaches the update host. The settings, the
// checker and the offered release each hold this one value and hand it on
// whole, down to the client, so a new transport option is added here alone.
struct TransportSettings {
  // Allows plain-http endpoints, and redirects from https to http.
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::optional<std::chrono::milliseconds> timeout;  // whole request
  // A transfer that receives nothing for this long fails; a slow one that
  // keeps receiving is never cut. Fixed for the program; only tests shorten it.
  std::chrono::milliseconds stall_limit = kStallLimit;
  // A release body longer than this fails. Fixed for the program; only tests
  // lower it.
  std::uint64_t release_size_limit = kReleaseSizeLimit;
  // Used for every request when set. Otherwise the proxy variables decide
  // when any of them names a proxy, else the desktop's proxy settings.
  std::optional<std::string> proxy;
  bool no_proxy = false;  // no proxy at all, not from the environment nor the desktop

  bool operator==(const TransportSettings&) const = default;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;     // absolute URLs, as configured
  std::string pubkey;                     // base64 of the minisign public key file
  std::optional<nlohmann::json> windows;  // installer options of another system; ignored here
  TransportSettings transport;
};

inline constexpr const char* kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Parses the "updater" entry (JSON null when the entry is missing).
std::expected<UpdaterSettings, std::string> parse_updater_settings(const nlohmann::json& value);

// The start-up error for a plugin whose settings did not parse.
std::string plugin_config_error(const std::string& plugin, const std::string& error);

}  // namespace mv
