#include "webview/logic/player_activations.hpp"

#include "core/web_origin.hpp"

namespace mv::webview {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";
// More activations than this within the download window are a flood of
// keys, not separate downloads the player asked for.
constexpr std::size_t kMaxCredits = 32;

}  // namespace

std::optional<std::string> download_initiator(std::string_view uri, std::string_view referer) {
  if (uri.starts_with(kBlobPrefix)) {
    if (auto origin = web_origin(uri.substr(kBlobPrefix.size()))) return origin;
  }
  if (!referer.empty()) return web_origin(referer);
  return std::nullopt;
}

void PlayerActivations::activated(std::int64_t now) {
  ++serial_;
  at_ = now;
  clickless_taken_ = false;
  credits_.push_back(Credit{now, std::nullopt});
  if (credits_.size() > kMaxCredits) credits_.pop_front();
}

void PlayerActivations::landed_in(std::string origin) {
  for (auto it = credits_.rbegin(); it != credits_.rend(); ++it) {
    if (it->origin) break;
    it->origin = std::move(origin);
    return;
  }
}

bool PlayerActivations::take(Door door) {
  auto& last = used_[std::size_t(door)];
  if (serial_ == last) return false;
  last = serial_;
  return true;
}

bool PlayerActivations::take_recent(Door door, std::int64_t now, std::int64_t max_age) {
  if (!serial_ || now - at_ > max_age) return false;
  return take(door);
}

std::deque<PlayerActivations::Credit>::iterator PlayerActivations::fresh_credit(
    const std::optional<std::string>& origin, std::string_view game_origin, std::int64_t now, bool Credit::*used) {
  // The newest first: an older one may still be meant for a download on its
  // way.
  for (auto it = credits_.end(); it != credits_.begin();) {
    --it;
    if (now - it->at > kDownloadWindowUs) break;
    if ((*it).*used) continue;
    const std::string_view landed = it->origin ? std::string_view(*it->origin) : game_origin;
    if (!origin || landed == *origin) return it;
  }
  return credits_.end();
}

bool PlayerActivations::take_for_origin(const std::optional<std::string>& origin, std::string_view game_origin,
                                        std::int64_t now) {
  auto it = fresh_credit(origin, game_origin, now, &Credit::handed_over);
  if (it == credits_.end()) return false;
  it->handed_over = true;
  return true;
}

DownloadVerdict PlayerActivations::decide_download(const std::optional<std::string>& initiator,
                                                   std::string_view game_origin, std::int64_t now) {
  auto it = fresh_credit(initiator, game_origin, now, &Credit::download_used);
  if (it != credits_.end()) {
    it->download_used = true;
    return DownloadVerdict::Save;
  }
  // Without a fresh activation: the game's one free download, then the
  // question; nothing for another origin.
  if (initiator && *initiator != game_origin) return DownloadVerdict::Refuse;
  if (clickless_taken_) return DownloadVerdict::Ask;
  clickless_taken_ = true;
  return DownloadVerdict::Save;
}

}  // namespace mv::webview
