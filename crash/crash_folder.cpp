/*
 * Keeps crash records on disk, from writing through pruning and reading to deletion.
 * open_crash_folder yields the descriptor the other calls work through. Only read_crash_records
 * also opens files by path, so its `folder` and `folder_fd` must name the same directory. Pruning
 * and reading share record_entries, which filters by name and sorts by age, and not_a_record,
 * which judges type and size. Results of removals are not checked, so a Removed entry means that
 * removal was tried.
 */
#include "crash/crash_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/data_file.hpp"
#include "crash/stored_record.hpp"

namespace mv::crash {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kRecordMode = 0600;

bool digits(std::string_view text) {
  // Twenty digits are enough for the largest unsigned 64-bit number.
  if (text.empty() || text.size() > 20) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<digits>-<digits>" (or three groups), what follows a record name's prefix.
bool number_groups(std::string_view text, int groups) {
  for (int i = 0; i < groups; ++i) {
    const auto dash = text.find('-');
    const bool last = i == groups - 1;
    // Each group but the last must be followed by a dash, and the last must not be. With two
    // groups "12-34" passes, while "12" and "12-34-5" fail.
    if (last != (dash == std::string_view::npos)) return false;
    if (!digits(text.substr(0, dash))) return false;
    if (!last) text = text.substr(dash + 1);
  }
  return true;
}

struct Entry {
  std::string name;
  struct stat st;
};

// Orders by modification time down to the nanosecond; the name settles ties, so the order does not
// depend on how the folder is listed.
bool older(const Entry& a, const Entry& b) {
  if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec < b.st.st_mtim.tv_sec;
  if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec < b.st.st_mtim.tv_nsec;
  return a.name < b.name;
}

// The entries of the folder with a record's name, as they are (links not
// followed).
std::vector<Entry> record_entries(int folder_fd) {
  std::vector<Entry> entries;
  // Opens the folder anew because closedir() closes the descriptor it was given; the caller's
  // stays open, with its own read position.
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return entries;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return entries;
  }
  while (dirent* d = ::readdir(dir)) {
    Entry entry{d->d_name, {}};
    if (!is_record_name(entry.name)) continue;
    if (::fstatat(folder_fd, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), older);
  return entries;
}

const char* not_a_record(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (static_cast<std::size_t>(st.st_size) > kRecordLimit) return "larger than a record can be";
  return nullptr;
}

}  // namespace

std::string crash_folder_path(const std::string& data_directory) {
  return (std::filesystem::path(data_directory) / kCrashFolderName).string();
}

bool is_record_name(std::string_view name) {
  if (!name.ends_with(kRecordSuffix)) return false;
  name.remove_suffix(kRecordSuffix.size());
  if (name.starts_with(kClientPrefix)) return number_groups(name.substr(kClientPrefix.size()), 2);
  if (name.starts_with(kPagePrefix)) return number_groups(name.substr(kPagePrefix.size()), 3);
  return false;
}

std::expected<UniqueFd, std::string> open_crash_folder(const std::string& folder) {
  // A folder that exists already is used as it is, with the mode it has.
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return std::unexpected(std::strerror(errno));
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Saved first, since lstat() may overwrite errno. The lstat() is there because the error from
    // open() need not say that a link was the cause.
    const int error = errno;
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return std::unexpected(std::string("a link, not a folder"));
    return std::unexpected(std::strerror(error));
  }
  return fd;
}

std::vector<Removed> prune_crash_folder(int folder_fd, std::size_t room) {
  std::vector<Removed> removed;
  std::vector<Entry> records;
  for (auto& entry : record_entries(folder_fd)) {
    // Unfit entries go first, so their sizes do not count against the limits below.
    if (const char* why = not_a_record(entry.st)) {
      ::unlinkat(folder_fd, entry.name.c_str(), 0);
      removed.push_back({entry.name, why});
      continue;
    }
    records.push_back(std::move(entry));
  }
  std::size_t bytes = 0;
  for (const auto& entry : records) bytes += static_cast<std::size_t>(entry.st.st_size);
  std::size_t count = records.size();
  for (const auto& entry : records) {
    // Both limits must hold before the loop stops. With the default room of 64 KiB, four records
    // of 60 KiB make 240 + 64 = 304 KiB, over 256, so the oldest goes; 180 + 64 = 244 then fits.
    // Ten tiny records lose one to the count alone.
    if (count < kMaxRecords && bytes + room <= kMaxFolderBytes) break;
    ::unlinkat(folder_fd, entry.name.c_str(), 0);
    removed.push_back({entry.name, ""});
    --count;
    bytes -= static_cast<std::size_t>(entry.st.st_size);
  }
  return removed;
}

std::vector<StoredRecord> read_crash_records(const std::string& folder, int folder_fd, std::vector<Removed>* refused) {
  std::vector<StoredRecord> records;
  auto refuse = [&](const std::string& name, std::string why) {
    ::unlinkat(folder_fd, name.c_str(), 0);
    if (refused) refused->push_back({name, std::move(why)});
  };
  for (auto& entry : record_entries(folder_fd)) {
    if (const char* why = not_a_record(entry.st)) {
      refuse(entry.name, why);
      continue;
    }
    // The name was checked against the client's own pattern above.
    auto text = read_data_file(folder + "/" + entry.name, kRecordLimit);
    if (!text) {
      refuse(entry.name, text.error());
      continue;
    }
    if (!*text) continue;  // gone meanwhile
    // Judged before the text is moved into the result below.
    auto kind = record_kind(**text);
    if (!kind) {
      refuse(entry.name, kind.error());
      continue;
    }
    records.push_back({entry.name, std::move(**text), std::move(*kind)});
  }
  return records;
}

std::expected<void, std::string> write_crash_record(int folder_fd, std::string_view name, std::string_view text) {
  const std::string final_name(name);
  // The leading dot and the ".tmp" ending fail is_record_name, so pruning and reading pass over an
  // unfinished file.
  const std::string temporary = "." + final_name + ".tmp";
  // Whatever stands under the temporary name (a file left by a crash, a
  // FIFO, a link) goes; the record is a new file of its own.
  ::unlinkat(folder_fd, temporary.c_str(), 0);
  UniqueFd fd(
      ::openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordMode));
  if (!fd.valid()) return std::unexpected(std::strerror(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress ends the attempt too, so the loop cannot spin.
    if (n <= 0) {
      const std::string error = std::strerror(errno);
      ::unlinkat(folder_fd, temporary.c_str(), 0);
      return std::unexpected(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // The close comes before the rename so that a delayed write error keeps the file from getting
  // its final name. The rename replaces an existing record of that name.
  if (fd.close() != 0 || ::renameat(folder_fd, temporary.c_str(), folder_fd, final_name.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    return std::unexpected(error);
  }
  return {};
}

// Names outside the record pattern are skipped. The pattern has no room for a slash, so a name
// cannot lead to another folder.
void delete_crash_records(int folder_fd, const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (is_record_name(name)) ::unlinkat(folder_fd, name.c_str(), 0);
}

}  // namespace mv::crash
