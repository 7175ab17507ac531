#pragma once
// An event raised to the pages: its "kestrel://" name and JSON payload.

#include <string>

#include <nlohmann/json.hpp>

namespace mv::webview {

struct PageEvent {
  std::string name;
  nlohmann::json payload;
};

}  // namespace mv::webview
