#pragma once
// The updater's own small files in the player's folders (the kept release's
// record, the last manifest, the check schedule, the install's seed):
// private to the player, written whole or not at all, read with the bounded
// data-file reader.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv::updater {

// Makes `dir` and its missing parents, each new one private to the user
// (0700). The error names the folder and the system's reason.
std::expected<void, std::string> make_private_dirs(const std::filesystem::path& dir);

// Creates `path`, which must not exist, with mode 0600 and `text` in it,
// flushed to disk. The error is the system's text.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view text);

// Replaces `path` with a file of mode 0600 holding `text`: written beside it
// under a new name, then renamed over it, so that a reader finds the old
// file or the new one, never a part. Makes the missing folders first.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& path, std::string_view text);

// The text of the file at `path` (a regular file of at most 64 KiB); none
// when nothing is there; otherwise why not.
std::expected<std::optional<std::string>, std::string> read_private_file(const std::filesystem::path& path);

}  // namespace mv::updater
