#pragma once
// The two small files of crash reporting in the data directory: the
// player's "Always send" (kept until they choose "Stop sending") and the
// upload limits' state (upload_limits.hpp). Both are read as outside input:
// only a small regular file counts, and anything else reads as no answer
// and no state.

#include <expected>
#include <string>
#include <string_view>

#include "crash/upload_limits.hpp"

namespace mv::crash {

inline constexpr std::string_view kAlwaysSendFile = "crash-reports-always-send";
inline constexpr std::string_view kAlwaysSendText = "always send\n";

// Whether the player chose "Always send" and has not revoked it.
bool always_send(const std::string& data_directory);
// Keeps the choice (true) or removes it (false).
std::expected<void, std::string> set_always_send(const std::string& data_directory, bool always);

UploadState read_upload_state(const std::string& data_directory);
std::expected<void, std::string> write_upload_state(const std::string& data_directory, const UploadState& state);

}  // namespace mv::crash
