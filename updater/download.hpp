#pragma once
// Fetching the release file of a pending update into memory and verifying
// its signature before anything else may see it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "updater/pending_update.hpp"
#include "updater/release_bytes.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Called for every chunk before it is stored: its length and the announced total.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> expected_total)>;
// Called once when the body has ended, before verification.
using FinishCallback = std::function<void()>;

// Downloads `update.download_url` and verifies it against `update.signature`
// and `update.pubkey`. Only verified bytes are returned. Blocks the calling
// worker thread; the callbacks run on it.
std::expected<ReleaseBytes, UpdateError> download(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                  const FinishCallback& on_finish);

// "Download request failed with status: 404 Not Found".
std::string download_refused_text(long status);

}  // namespace mv::updater
