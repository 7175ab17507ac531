/*
 * Chains the download and the installation: a failed download returns before install is reached,
 * and the release file object lives until install has returned.
 */
#include "updater/download_and_install.hpp"

#include "updater/install.hpp"

namespace mv::updater {

std::expected<void, UpdateError> download_and_install(const PendingUpdate& update, const ChunkCallback& on_chunk,
                                                      const FinishCallback& on_finish) {
  auto release = download(update, on_chunk, on_finish);
  if (!release) return std::unexpected(release.error());
  return install(*release, update);
}

}  // namespace mv::updater
