#pragma once
// Where window and drag-and-drop events go to reach the pages. The bridge
// registers one instance with `App::manage`; without one, page events are
// dropped. Called on the main thread.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace mv::webview {

struct PageEventSink {
  // Emits `event` (a "kestrel://" name) with its JSON payload to the pages
  // listening on the window or web view labelled `label`.
  std::function<void(const std::string& label, const std::string& event, const nlohmann::json& payload)> emit;
  // Whether a page listens for `event` on the window labelled `label`; a page
  // listening for "kestrel://close-requested" takes over closing the window.
  std::function<bool(const std::string& label, const std::string& event)> has_listener;
};

}  // namespace mv::webview
