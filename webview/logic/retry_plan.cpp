/*
 * Steps through the delays with a flag that start_retry() sets and the next failure or committed
 * page clears.
 */
#include "webview/logic/retry_plan.hpp"

namespace mv::webview {

std::chrono::seconds RetryPlan::on_failure(const std::string& uri) {
  if (automatic_ && uri == failed_uri_) ++attempt_;
  automatic_ = false;
  failed_uri_ = uri;
  return delay_(attempt_);
}

const std::string& RetryPlan::start_retry() {
  automatic_ = true;
  return failed_uri_;
}

void RetryPlan::on_page_committed() {
  failed_uri_.clear();
  attempt_ = 0;
  automatic_ = false;
}

}  // namespace mv::webview
