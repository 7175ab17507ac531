#pragma once
// A burst of a few, then one every interval: a bucket of `burst` tokens that
// fills by one token per interval. Times are monotonic microseconds. Pure.

#include <cstdint>

namespace mv::webview {

class RateLimit {
 public:
  RateLimit(int burst, std::int64_t interval_us) : burst_(burst), interval_us_(interval_us) {}

  // Takes a token at `now` when one is there.
  bool take(std::int64_t now);

 private:
  int burst_;
  std::int64_t interval_us_;
  int tokens_ = -1;  // full until first used
  std::int64_t filled_at_ = 0;
};

}  // namespace mv::webview
