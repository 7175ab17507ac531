#pragma once
// What the web process's frame guard and the client say to each other, and
// the notification budget both keep. Shared by the two sides.

#include <cstdint>

namespace mv::webview::frame_guard {

// The web process tells each page's view that its frames are guarded
// (no parameters): until then the view refuses every request the guard
// decides on.
inline constexpr const char* kReadyMessage = "mv-frame-guard-ready";
// What the guard refused on a page since its last report: "(u)", the
// notifications that were not shown.
inline constexpr const char* kRefusedMessage = "mv-frame-guard-refused";
// The player pressed, typed or touched in a frame: "(s)", the frame's
// origin, so that the view knows which frame each activation is for.
inline constexpr const char* kActivationMessage = "mv-frame-guard-activation";
// A frame of the page is about to read the clipboard: "(s)", its origin, so
// that the question names who asks.
inline constexpr const char* kClipboardAskerMessage = "mv-frame-guard-clipboard-asker";
// The module's file name in its directory.
inline constexpr const char* kModuleName = "mournvale-frame-guard.so";

// Notifications of one origin: a burst of a few, then one every two
// seconds.
inline constexpr int kNotificationBurst = 3;
inline constexpr std::int64_t kNotificationIntervalUs = 2'000'000;

}  // namespace mv::webview::frame_guard
