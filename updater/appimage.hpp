#pragma once
// Replacing an AppImage file in place, with the old file kept as a backup
// until the new one is complete.

#include <expected>
#include <filesystem>
#include <span>

#include "updater/release_file.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Moves the program aside into a private temporary directory on the same
// file system (the first candidate where one can be made there), then writes
// the new program from the release file: the first entry with the extension
// "AppImage" of a gzip-compressed tar archive (with its permission bits and
// modification time), or the file itself with the old permission bits. Every
// failure after the move puts the old file back. If even that fails, the
// backup is left where it is and the error names it.
std::expected<void, UpdateError> replace_appimage(const ReleaseFile& release,
                                                  const std::filesystem::path& program_path);

}  // namespace mv::updater
