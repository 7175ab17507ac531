#pragma once
// Fetching, verifying and installing a pending update in one step.

#include <expected>

#include "updater/download.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_error.hpp"

namespace mv::updater {

// Downloads and verifies the release, then installs it in place of the
// program the update names. Nothing is installed unless the signature
// verified; the first failure is returned.
std::expected<void, UpdateError> download_and_install(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                      const FinishCallback& on_finish);

}  // namespace mv::updater
