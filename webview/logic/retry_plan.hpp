#pragma once
// The bookkeeping of the offline page's retries: which address failed, and
// how far along the retry schedule the client is.

#include <chrono>
#include <functional>
#include <string>

#include "webview/logic/retry_schedule.hpp"

namespace mv::webview {

class RetryPlan {
 public:
  using Delay = std::function<std::chrono::seconds(unsigned attempt)>;
  explicit RetryPlan(Delay delay = retry_delay) : delay_(std::move(delay)) {}

  // A load of `uri` failed; returns the wait before the next retry. A failed
  // retry of the same address moves on in the schedule; any other failure
  // (after a click on the page's button, or of another address) keeps the
  // current wait.
  std::chrono::seconds on_failure(const std::string& uri);

  // The client retries on its own; returns the address to load.
  const std::string& start_retry();

  // A page committed: the client is back on track.
  void on_page_committed();

  const std::string& failed_uri() const { return failed_uri_; }

 private:
  Delay delay_;
  std::string failed_uri_;
  unsigned attempt_ = 0;
  bool automatic_ = false;
};

}  // namespace mv::webview
