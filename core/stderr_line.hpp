#pragma once
// Lines on standard error, the client's log: each written whole, with its
// newline, in one call, so that lines from several threads never mix and a
// line break inside the text (a page's words, a file name) cannot forge a
// second line.

#include <string_view>

namespace mv {

void write_stderr_line(std::string_view text);

}  // namespace mv

namespace mv {

// For a callback from C code (the toolkit, the engine, GLib) whose C++
// failed: one line naming `where` the first time it fails, nothing after,
// so that a page that makes a handler fail on every event cannot flood the
// log. Never throws.
void report_callback_failure(const char* where) noexcept;

}  // namespace mv
