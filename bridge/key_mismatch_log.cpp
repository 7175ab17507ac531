#include "bridge/key_mismatch_log.hpp"

#include "core/stderr_line.hpp"

#include <cstdio>
#include <vector>

namespace mv::bridge {
namespace {

// How much of a wrong key the line shows.
constexpr std::size_t kShownKeyChars = 32;

// The wrong key as printable text: pages choose what they send, and the line
// must not carry terminal control sequences.
std::string printable_excerpt(std::string_view received) {
  std::string out;
  for (char c : received.substr(0, kShownKeyChars)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (received.size() > kShownKeyChars) out += "...";
  return out;
}

void write_to_stderr(const std::string& line) { write_stderr_line(line); }

}  // namespace

KeyMismatchLog::KeyMismatchLog(Write write) : write_(write ? std::move(write) : Write(write_to_stderr)) {}

void KeyMismatchLog::refused(const std::string& webview_label, std::string_view received) {
  std::lock_guard lock(mutex_);
  auto [it, first] = pages_.try_emplace(webview_label);
  if (first)
    it->second.first = printable_excerpt(received);
  else
    ++it->second.more;
}

void KeyMismatchLog::page_left(const std::string& webview_label) {
  Page page;
  {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(webview_label);
    if (it == pages_.end()) return;
    page = std::move(it->second);
    pages_.erase(it);
  }
  write(page);
}

void KeyMismatchLog::flush() {
  std::map<std::string, Page> pages;
  {
    std::lock_guard lock(mutex_);
    pages.swap(pages_);
  }
  for (const auto& [label, page] : pages) write(page);
}

void KeyMismatchLog::write(const Page& page) const {
  // The expected key is this process's secret and is never printed.
  std::string line = "__KESTREL_INVOKE_KEY__ mismatch: received " + page.first;
  if (page.more) line += " (and " + std::to_string(page.more) + " more from the same page)";
  write_(line);
}

}  // namespace mv::bridge
