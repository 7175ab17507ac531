#pragma once
// A release that a check found and offered: everything the download and the
// installation need.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/updater_settings.hpp"
#include "updater/http_client.hpp"
#include "updater/release_signature.hpp"
#include "updater/rfc3339.hpp"

namespace mv::updater {

struct PendingUpdate {
  std::string app_name;
  std::string current_version;
  std::string target;
  std::string program_path;  // the file the installation replaces
  std::string version;       // canonical text of the offered release
  std::optional<DateTime> pub_date;
  std::optional<std::string> notes;
  // The running version is below the manifest's minimum version.
  bool required = false;
  nlohmann::ordered_json raw_json;  // the whole manifest as received
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file, as the manifest gave it
  HeaderList headers;     // the checker's extra headers (without the Accept the check added)
  // The checker's transport, without its time limit: a download has none.
  TransportSettings transport;
  std::vector<std::string> args;
  // The signature above and the configured release public key, parsed when
  // the release was offered: the download verifies against these.
  ReleaseSignature release_signature;
};

}  // namespace mv::updater
