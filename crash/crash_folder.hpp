#pragma once
// The folder "crash-reports" in the data directory, where crash records wait
// for the player's answer. It keeps at most kMaxRecords records and
// kMaxFolderBytes bytes; the oldest go first. The folder is the player's:
// only names of the client's own pattern are looked at, anything that is not
// a regular file of at most kRecordLimit bytes holding a record is removed,
// and nothing is followed out of the folder.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.hpp"

namespace mv::crash {

inline constexpr std::string_view kCrashFolderName = "crash-reports";
inline constexpr std::size_t kMaxRecords = 10;
inline constexpr std::size_t kMaxFolderBytes = 256 * 1024;
// The most one record may hold: the signal handler's buffer.
inline constexpr std::size_t kRecordLimit = 64 * 1024;

// Names: "client-<seconds>-<pid>.json", "page-<seconds>-<pid>-<count>.json".
inline constexpr std::string_view kClientPrefix = "client-";
inline constexpr std::string_view kPagePrefix = "page-";
inline constexpr std::string_view kRecordSuffix = ".json";

std::string crash_folder_path(const std::string& data_directory);

// Whether `name` is one the client gives its records.
bool is_record_name(std::string_view name);

// Creates the folder (0700) when missing and opens it; a folder that is a
// link, or not a folder, is refused with the reason.
std::expected<UniqueFd, std::string> open_crash_folder(const std::string& folder);

// What pruning removed, for one line each on standard error when the entry
// was not a record the client could have written.
struct Removed {
  std::string name;
  std::string reason;  // empty for a record dropped because newer ones fill the folder
};

// Leaves room for one more record of up to `room` bytes: at most
// kMaxRecords - 1 records and kMaxFolderBytes - `room` bytes stay, the
// oldest removed first, so the record a crash of this session writes keeps
// the folder within its limits. Entries that are not regular files, or are
// larger than kRecordLimit, are removed whatever their age.
std::vector<Removed> prune_crash_folder(int folder_fd, std::size_t room = kRecordLimit);

struct StoredRecord {
  std::string name;
  std::string text;  // the record, one JSON object, as it will be sent
  std::string kind;  // "client" or "page"
};

// The records in the folder, oldest first. A file that cannot be read
// within the limits or holds no record of the client's format is removed and
// listed in `refused`.
std::vector<StoredRecord> read_crash_records(const std::string& folder, int folder_fd,
                                             std::vector<Removed>* refused = nullptr);

// Writes `text` as record `name` (mode 0600): into a hidden temporary file
// first, renamed into place, so a reader never sees half a record.
std::expected<void, std::string> write_crash_record(int folder_fd, std::string_view name, std::string_view text);

// Removes the records of these names.
void delete_crash_records(int folder_fd, const std::vector<std::string>& names);

}  // namespace mv::crash
