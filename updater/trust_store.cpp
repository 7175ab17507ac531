/*
 * Keeps the outcome of the latest certificate load in one cache, whose mutex is held during the
 * load so that concurrent callers wait and share it.
 */
#include "updater/trust_store.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace mv::updater {
namespace {

namespace fs = std::filesystem;

struct Cache {
  std::mutex mutex;
  std::optional<std::pair<fs::path, fs::path>> locations;
  std::expected<TrustStorePtr, std::string> result = std::unexpected(std::string());
};

}  // namespace

std::expected<TrustStorePtr, std::string> trust_store(const fs::path& file, const fs::path& dir) {
  static Cache cache;
  std::lock_guard lock(cache.mutex);
  // A failed load is kept too: asking again for the same locations repeats its error without
  // reading the files.
  if (!cache.locations || cache.locations->first != file || cache.locations->second != dir) {
    auto loaded = load_ca_certificates(file, dir);
    cache.result = loaded ? std::expected<TrustStorePtr, std::string>(loaded->store) : std::unexpected(loaded.error());
    cache.locations.emplace(file, dir);
  }
  return cache.result;
}

}  // namespace mv::updater
