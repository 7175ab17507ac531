#pragma once
// What the update task tells the window while it works, so that the player
// can see a download that takes a while and a release that waits for them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "updater/kept_release.hpp"

namespace mv::updater {

namespace notice {
// A release is downloading: its version, and the share received in whole
// percent of the announced length (none when no length was announced).
struct Downloading {
  std::string version;
  std::optional<int> percent;
};
// The download has ended, whether it succeeded or not.
struct DownloadEnded {};
// A verified release waits for the player.
struct Ready {
  KeptRelease release;
};
}  // namespace notice

using UpdateNotice = std::variant<notice::Downloading, notice::DownloadEnded, notice::Ready>;
using NoticeSink = std::function<void(UpdateNotice)>;

// The share of a download received so far, in whole percent.
class DownloadShare {
 public:
  // Counts `chunk` more bytes of a release announced as `total` bytes long;
  // true on the first chunk and whenever the whole percent changes.
  bool add(std::size_t chunk, std::optional<std::uint64_t> total);
  std::optional<int> percent() const { return percent_; }

 private:
  std::uint64_t received_ = 0;
  bool started_ = false;
  std::optional<int> percent_;
};

}  // namespace mv::updater
