#pragma once
// Decides what follows the end of a web content process: the first end
// reloads the page; an end within a minute of the previous one stops the
// reloading, so a page that keeps crashing does not reload in a loop.

#include <chrono>
#include <optional>
#include <string>

namespace mv::webview {

enum class TerminationAction { Reload, ShowStopped };
enum class TerminationCause { Crashed, MemoryLimit };

// The reason in words, e.g. "The web content process crashed."
std::string termination_reason(TerminationCause cause);

// The one line written to standard error, with its line feed.
std::string termination_line(TerminationCause cause, TerminationAction action);

class TerminationGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};

  // Records an end at `now` and returns what to do about it.
  TerminationAction on_terminated(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace mv::webview
