// The `allow` attribute a page writes on a frame, and the frame's origin:
// the first line is the attribute, the second the frame's origin. Reading
// it never crashes, and a frame of the game's own origin holding no
// delegation keeps what the game has whatever else the attribute says but
// the feature's own token.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "webview/logic/frame_policy.hpp"

namespace {
constexpr const char* kGame = "https://play.mournvale.com";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mv::webview;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string allow(input.substr(0, newline));
  const std::string origin(newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1));
  const std::vector<FrameLink> chain{{origin, allow, origin}, {kGame, "", "null"}};
  for (FrameFeature feature : {FrameFeature::ClipboardRead, FrameFeature::Notifications})
    (void)frame_feature_allowed(chain, feature, kGame);
  if (allow.find("clipboard-read") == std::string::npos) {
    const std::vector<FrameLink> own{{kGame, allow, kGame}, {kGame, "", "null"}};
    if (!frame_feature_allowed(own, FrameFeature::ClipboardRead, kGame)) std::abort();
  }
  return 0;
}
