#pragma once
// The player's activations of a page (a press, a key or a touch in the view)
// and what each may still open. A new window and the print dialog take the
// latest activation once each. A download takes an activation of its own:
// ten clicks on ten download links save ten files. A download that comes
// without a fresh activation is one per session for the game, renewed by the
// player's next activation; after that the player is asked. A frame of
// another origin downloads only with an activation that landed in it, and
// never takes the game's. Times are monotonic microseconds. Pure.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mv::webview {

// What a gesture of the player's opens, once each.
enum class Door { NewWindow, PrintDialog };

enum class DownloadVerdict { Save, Ask, Refuse };

// Where a page's download comes from: the origin of a blob: address, or of
// the request's Referer; none when neither tells (a data: address, a page
// that sends no referrer).
std::optional<std::string> download_initiator(std::string_view uri, std::string_view referer);

class PlayerActivations {
 public:
  // How long an activation lets a download through.
  static constexpr std::int64_t kDownloadWindowUs = 5'000'000;

  // A press, key or touch of the player's at `now`.
  void activated(std::int64_t now);
  // The web process says which frame, by its origin, the latest activation
  // landed in. An activation it says nothing of counts as the game's.
  void landed_in(std::string origin);
  // Whether the player has pressed, typed or touched yet.
  bool any() const { return serial_ != 0; }

  // Whether the latest activation has opened no `door` yet; uses it.
  bool take(Door door);
  // As `take`, for an activation within the last `max_age` microseconds.
  bool take_recent(Door door, std::int64_t now, std::int64_t max_age);
  // Whether a fresh activation that landed in a frame of `origin` (any
  // frame when none is given) has opened no window of the desktop's yet;
  // uses it. For an address a frame hands to the player's browser.
  bool take_for_origin(const std::optional<std::string>& origin, std::string_view game_origin, std::int64_t now);

  // Decides a download from `initiator` (see download_initiator) at `now`.
  DownloadVerdict decide_download(const std::optional<std::string>& initiator, std::string_view game_origin,
                                  std::int64_t now);

 private:
  struct Credit {
    std::int64_t at = 0;
    std::optional<std::string> origin;  // of the frame it landed in
    bool download_used = false;
    bool handed_over = false;
  };
  std::deque<Credit>::iterator fresh_credit(const std::optional<std::string>& origin, std::string_view game_origin,
                                            std::int64_t now, bool Credit::*used);

  std::uint64_t serial_ = 0;
  std::int64_t at_ = 0;
  std::array<std::uint64_t, 2> used_{};
  std::deque<Credit> credits_;
  // The game's download without a fresh activation: taken, until the
  // player's next activation.
  bool clickless_taken_ = false;
};

}  // namespace mv::webview
