/*
 * Decides whether a frame may use a feature by walking the chain of frames from the top one down
 * and stopping at the first step that fails. At each step the frame's `allow` text is split into
 * directives and words, and the list found for the feature's token is matched against the frame's
 * origin; without such a list the frame must share its holder's origin. The functions keep no
 * state, and the words are views into the caller's text, which must outlive them.
 */
#include "webview/logic/frame_policy.hpp"

#include <optional>
#include <vector>

#include "core/web_origin.hpp"

namespace mv::webview {
namespace {

constexpr std::string_view kWhitespace = " \t\n\f\r";
constexpr std::string_view kAny = "*";
constexpr std::string_view kSelf = "'self'";
constexpr std::string_view kSrc = "'src'";
constexpr std::string_view kNone = "'none'";
constexpr char kDirectiveSeparator = ';';

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const auto start = text.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) return out;
    text.remove_prefix(start);
    const auto end = text.find_first_of(kWhitespace);
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end);
  }
}

// The allowlist the attribute declares for `token`, the first directive
// naming it winning; none when it names the feature nowhere. An empty
// allowlist means 'src'.
std::optional<std::vector<std::string_view>> declared_allowlist(std::string_view allow, std::string_view token) {
  while (!allow.empty()) {
    // For "camera; clipboard-read *" and the token clipboard-read, the first pass skips camera and
    // the second returns the one entry "*".
    const auto end = allow.find(kDirectiveSeparator);
    auto directive = words(allow.substr(0, end));
    if (!directive.empty() && directive.front() == token) {
      std::vector<std::string_view> list(directive.begin() + 1, directive.end());
      if (list.empty()) list.push_back(kSrc);
      return list;
    }
    if (end == std::string_view::npos) break;
    allow.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Opaque origins match nothing, not even each other.
bool same_origin(std::string_view a, std::string_view b) { return !a.empty() && a != "null" && a == b; }

bool allowlist_matches(const std::vector<std::string_view>& list, const FrameLink& frame, const FrameLink& holder) {
  for (std::string_view entry : list) {
    // Entries are tried in order, so 'none' ends the search: entries after it are not looked at,
    // while a match before it has already returned true.
    if (entry == kNone) return false;
    if (entry == kAny) return frame.origin != "null";
    if (entry == kSelf && same_origin(frame.origin, holder.origin)) return true;
    if (entry == kSrc && same_origin(frame.origin, frame.src_origin)) return true;
    if (auto named = web_origin(entry); named && same_origin(frame.origin, *named)) return true;
  }
  return false;
}

}  // namespace

std::string_view delegation_token(FrameFeature feature) {
  return feature == FrameFeature::ClipboardRead ? "clipboard-read" : "";
}

bool frame_feature_allowed(std::span<const FrameLink> chain, FrameFeature feature, std::string_view game_origin) {
  // With a single link the loop below does not run and this check alone decides; with three links
  // it visits index 1, then 0.
  if (chain.empty() || !same_origin(chain.back().origin, game_origin)) return false;
  const std::string_view token = delegation_token(feature);
  // Down from the top frame: each frame inherits from its holder.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    const FrameLink& frame = chain[i];
    const FrameLink& holder = chain[i + 1];
    // An empty token skips the lookup, so nothing written in `allow` can turn such a feature on
    // across origins.
    auto declared = token.empty() ? std::nullopt : declared_allowlist(frame.allow, token);
    const bool on = declared ? allowlist_matches(*declared, frame, holder) : same_origin(frame.origin, holder.origin);
    if (!on) return false;
  }
  return true;
}

}  // namespace mv::webview
