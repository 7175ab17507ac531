/*
 * Reads and writes the two settings files of crash reporting. Reads go through read_data_file with
 * a small size limit, and a file that gives no text counts as no choice or a default state, so
 * readers report no errors. Writes go through replace_file, which swaps the whole file and does
 * report failure.
 */
#include "crash/report_settings.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <glib.h>

#include "core/data_file.hpp"

namespace mv::crash {
namespace {

constexpr std::size_t kSettingsLimit = 1024;

std::string path_in(const std::string& data_directory, std::string_view name) {
  return (std::filesystem::path(data_directory) / name).string();
}

// A new file renamed over the old one: whatever stood at the name (a FIFO, a
// link to a device) is replaced, never written through.
std::expected<void, std::string> replace_file(const std::string& path, const std::string& text) {
  GError* error = nullptr;
  // Mode 0600 keeps the file to its owner. The consistent flag has readers find either the old
  // contents or the new, not a half-written mix.
  if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error))
    return {};
  // Copied before the error that owns the message is freed.
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(message);
}

}  // namespace

bool always_send(const std::string& data_directory) {
  auto text = read_data_file(path_in(data_directory, kAlwaysSendFile), kSettingsLimit);
  // The whole text must match, line break included; a file that merely exists is no consent.
  return text && *text && **text == kAlwaysSendText;
}

std::expected<void, std::string> set_always_send(const std::string& data_directory, bool always) {
  const std::string path = path_in(data_directory, kAlwaysSendFile);
  if (always) return replace_file(path, std::string(kAlwaysSendText));
  // A file that is already gone is what was asked for, so ENOENT counts as success.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

UploadState read_upload_state(const std::string& data_directory) {
  auto text = read_data_file(path_in(data_directory, kUploadStateFile), kSettingsLimit);
  if (!text || !*text) return {};
  return parse_upload_state(**text);
}

std::expected<void, std::string> write_upload_state(const std::string& data_directory, const UploadState& state) {
  return replace_file(path_in(data_directory, kUploadStateFile), format_upload_state(state));
}

}  // namespace mv::crash
