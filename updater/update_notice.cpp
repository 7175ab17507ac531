#include "updater/update_notice.hpp"

#include <algorithm>

namespace mv::updater {

bool DownloadShare::add(std::size_t chunk, std::optional<std::uint64_t> total) {
  received_ += chunk;
  std::optional<int> percent;
  // A body longer than announced fails the download; until then it shows as complete.
  if (total && *total > 0) percent = static_cast<int>(std::min<std::uint64_t>(received_, *total) * 100 / *total);
  const bool changed = !started_ || percent != percent_;
  started_ = true;
  percent_ = percent;
  return changed;
}

}  // namespace mv::updater
