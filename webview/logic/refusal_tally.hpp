#pragma once
// What a page was refused while it was loaded (new windows past its clicks,
// downloads past the first, notifications past the budget, frames that
// would take the window elsewhere), counted so that
// a flood costs one line on standard error per page load instead of one per
// request. Pure.

#include <optional>
#include <string>

namespace mv::webview {

enum class Refused { NewWindow, Download, Notification, TopNavigation };

class RefusalTally {
 public:
  void count(Refused what, unsigned times = 1);
  // The line for the page at `address` ("refused on <address>: 99 new
  // windows, 1 download"), none when nothing was refused; starts afresh.
  std::optional<std::string> take_line(const std::string& address);

 private:
  unsigned new_windows_ = 0;
  unsigned downloads_ = 0;
  unsigned notifications_ = 0;
  unsigned top_navigations_ = 0;
};

}  // namespace mv::webview
