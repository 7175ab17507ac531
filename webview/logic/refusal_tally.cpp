/*
 * Adds up refusals by kind and turns them into one line of text. Taking the line also empties the
 * tally, so it covers only what was counted since the previous take.
 */
#include "webview/logic/refusal_tally.hpp"

#include <array>
#include <utility>

namespace mv::webview {
namespace {

std::string counted(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RefusalTally::count(Refused what, unsigned times) {
  unsigned& field = what == Refused::NewWindow      ? new_windows_
                    : what == Refused::Download     ? downloads_
                    : what == Refused::Notification ? notifications_
                                                    : top_navigations_;
  // Unsigned addition wraps, and a wrapped sum is smaller than the old value. The count then stays
  // at its maximum, so a flood cannot bring it back to zero and drop out of the line.
  field = field + times < field ? ~0u : field + times;
}

std::optional<std::string> RefusalTally::take_line(const std::string& address) {
  std::string parts;
  const std::array<std::pair<unsigned, std::string>, 4> all{{
      {new_windows_, counted(new_windows_, "new window", "new windows")},
      {downloads_, counted(downloads_, "download", "downloads")},
      {notifications_, counted(notifications_, "notification", "notifications")},
      {top_navigations_, counted(top_navigations_, "navigation of the window", "navigations of the window")},
  }};
  for (const auto& [n, text] : all)
    if (n) parts += (parts.empty() ? "" : ", ") + text;
  *this = {};
  // The counts are already reset here, on both ways out.
  if (parts.empty()) return std::nullopt;
  return "refused on " + (address.empty() ? std::string("(no address)") : address) + ": " + parts;
}

}  // namespace mv::webview
