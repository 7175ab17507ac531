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

#include <concepts>
#include <type_traits>
#include <utility>

namespace mv {

// The one guard at the border between C callers and our C++: runs `body`
// and gives its result; should it throw, the failure is reported once for
// `where` and `on_failure` is given instead. Every callback handed to GLib,
// GTK or the engine runs its work through this.
template <std::invocable F, class R = std::invoke_result_t<F>>
  requires(!std::is_void_v<R>)
R at_c_boundary(const char* where, F&& body, R on_failure) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    report_callback_failure(where);
    return on_failure;
  }
}

template <std::invocable F>
  requires std::is_void_v<std::invoke_result_t<F>>
void at_c_boundary(const char* where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    report_callback_failure(where);
  }
}

}  // namespace mv
