#pragma once
// The standard-error line about calls with a wrong invoke key. Any page can
// send such calls in a loop, so a line per call would flood the player's log:
// each page gets at most one line, written when the page is left (the next
// load of its web view, the view's end, the end of the program), naming the
// first wrong key it sent and counting the others.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mv::bridge {

class KeyMismatchLog {
 public:
  // Receives each finished line, without its line feed.
  using Write = std::function<void(const std::string& line)>;

  // Writes to standard error when `write` is empty.
  explicit KeyMismatchLog(Write write = {});

  // A call from the page of the web view `webview_label` carried `received`.
  void refused(const std::string& webview_label, std::string_view received);
  // The page of the web view is left: its line, if it has one, is written.
  void page_left(const std::string& webview_label);
  // Writes the lines of every page, at the end of the program.
  void flush();

 private:
  struct Page {
    std::string first;  // printable excerpt of the first wrong key
    std::uint64_t more = 0;
  };
  void write(const Page& page) const;

  Write write_;
  std::mutex mutex_;
  std::map<std::string, Page> pages_;
};

}  // namespace mv::bridge
