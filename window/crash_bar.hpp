#pragma once
// The crash bar across the top of a window, beside the game and never over
// it: at the start after a crash it asks whether to send the report, and can
// show exactly what would be sent; while the player's "Always send" holds it
// says that reports go without asking and offers "Stop sending". Like the
// update bar it never takes the keyboard from the game, hides while the
// window is fullscreen, and a game controller works it (BarController).
// Main thread.

#include <functional>
#include <string>

#include "window/window_record.hpp"

namespace mv::window {

struct CrashAnswers {
  std::function<void()> send;
  std::function<void()> dont_send;
  std::function<void()> always_send;
};

// Asks about the records; `report` is exactly what "Send" sends. Each answer
// hides the bar and runs once; closing the bar answers nothing.
void show_crash_question(WindowRecord& record, std::string heading, std::string report, CrashAnswers answers);

// Says that reports go without asking; "Stop sending" runs `stop_sending`
// once and hides the bar.
void show_crash_sent(WindowRecord& record, std::string heading, std::function<void()> stop_sending);

}  // namespace mv::window
