#pragma once
// Which frames of a page may use the features that reach the player's
// desktop, by the web's permission policy: a feature is on in the top
// frame of the game, in a frame of the same origin as the frame holding
// it, and in a frame of another origin only when its holder delegated the
// feature to it with the frame's `allow` attribute (and was allowed it
// itself). Notifications and storage persistence cannot be delegated: they
// are on only in frames of the game's origin all the way up. Pure.

#include <span>
#include <string>
#include <string_view>

namespace mv::webview {

enum class FrameFeature { ClipboardRead, Notifications, PersistentStorage };

// One frame of the chain from the asking frame up to the top frame.
struct FrameLink {
  // The serialised origin of the frame's document; "null" when opaque (a
  // sandboxed frame, a data: address).
  std::string origin;
  // The `allow` attribute of the element that holds the frame; empty for
  // the top frame.
  std::string allow;
  // The origin of the element's `src` address ("null" when it has none).
  std::string src_origin;
};

// Whether `feature` is on in `chain[0]`; `chain.back()` is the top frame,
// which must be of the game's origin. An empty chain is refused.
bool frame_feature_allowed(std::span<const FrameLink> chain, FrameFeature feature, std::string_view game_origin);

// The token that names the feature in an `allow` attribute
// ("clipboard-read"); empty for a feature that cannot be delegated.
std::string_view delegation_token(FrameFeature feature);

}  // namespace mv::webview
