#pragma once
// The updater plugin's settings, parsed from its entry of the plugin map.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

struct UpdaterSettings {
  std::vector<std::string> endpoints;     // absolute URLs, as configured
  std::string pubkey;                     // base64 of the minisign public key file
  std::optional<nlohmann::json> windows;  // installer options of another system; ignored here
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

inline constexpr const char* kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Parses the "updater" entry (JSON null when the entry is missing).
std::expected<UpdaterSettings, std::string> parse_updater_settings(const nlohmann::json& value);

// The start-up error for a plugin whose settings did not parse.
std::string plugin_config_error(const std::string& plugin, const std::string& error);

}  // namespace mv
