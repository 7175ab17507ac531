#include "core/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace mv {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace mv

#include <mutex>
#include <set>

namespace mv {

void report_callback_failure(const char* where) noexcept {
  static std::mutex mutex;
  static std::set<std::string_view> reported;
  try {
    std::lock_guard lock(mutex);
    if (!reported.insert(where).second) return;
  } catch (...) {
    return;  // no memory left for the record: the line would not help either
  }
  std::fprintf(stderr, "internal error in %s; carrying on\n", where);
}

}  // namespace mv
