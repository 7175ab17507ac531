#pragma once
// Keeps a web view from being left dead: a game page that cannot be reached
// is replaced by the client's offline page, which retries on its own; a web
// content process that ends is replaced by a reload, or by the stopped page
// when it ends again within a minute. Main thread.

#include <chrono>
#include <functional>
#include <string>

#include "webview/logic/retry_schedule.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace mv::webview {

struct LoadRecoverySettings {
  // The game's web origin; only its failed loads get the offline page.
  std::string site;
  // The game's name, shown on the pages.
  std::string product_name;
  // The view's first page, reloaded when no other address is known.
  std::string home;
  // The wait before each automatic retry.
  std::function<std::chrono::seconds(unsigned attempt)> delay = retry_delay;
};

// Attaches the recovery to the view for its lifetime.
void attach_load_recovery(WebKitWebView* view, LoadRecoverySettings settings);

}  // namespace mv::webview
