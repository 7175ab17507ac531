#pragma once
// Fetching the release file of a pending update to a private temporary file
// and verifying its signature before anything else may see it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "updater/minisign.hpp"
#include "updater/pending_update.hpp"
#include "updater/release_file.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Called for every chunk before it is stored: its length and the announced total.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> expected_total)>;
// Called once when the body has ended, before verification.
using FinishCallback = std::function<void()>;

// Downloads `update.download_url` into a private temporary file (see
// ReleaseFile), hashing it as it arrives when the signature is over the
// file's digest, and verifies it against `update.release_signature`. Only a
// verified file is returned; an unverified, incomplete or oversized one is
// deleted. The URL must be https unless plain http is allowed; otherwise
// nothing is requested. Blocks the calling worker thread; the callbacks run
// on it.
std::expected<ReleaseFile, UpdateError> download(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                 const FinishCallback& on_finish);

// Verifies a release file against `update.release_signature`: over `digest`
// when it was computed as the file arrived, else over the file itself. A
// version the signature names must be the offered one and newer than the
// running program's.
std::expected<void, UpdateError> verify_release(const ReleaseFile& file, const PendingUpdate& update,
                                                const std::optional<minisign::FileDigest>& digest = std::nullopt);

// "Download request failed with status: 404 Not Found".
std::string download_refused_text(long status);

}  // namespace mv::updater
