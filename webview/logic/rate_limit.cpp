#include "webview/logic/rate_limit.hpp"

#include <algorithm>

namespace mv::webview {

bool RateLimit::take(std::int64_t now) {
  if (tokens_ < 0) {
    tokens_ = burst_;
    filled_at_ = now;
  }
  if (interval_us_ > 0 && now > filled_at_) {
    const std::int64_t earned = (now - filled_at_) / interval_us_;
    if (earned > 0) {
      tokens_ = int(std::min<std::int64_t>(burst_, tokens_ + earned));
      filled_at_ += earned * interval_us_;
    }
  }
  if (tokens_ == 0) return false;
  // The clock of the next token starts when the bucket stops being full.
  if (tokens_ == burst_) filled_at_ = now;
  --tokens_;
  return true;
}

}  // namespace mv::webview
