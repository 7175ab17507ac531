#pragma once
// The one way the program ends normally. Two threads can reach an exit at
// once (the window closes just as the update task restarts the program);
// two concurrent exit() calls are undefined behaviour, so the first caller
// ends the process with its status and every later caller waits for that.

namespace mv {

// Runs the normal exit (atexit handlers, stream flushing) with `status` if
// no other thread has begun ending the process; otherwise blocks the caller
// until the process is gone.
[[noreturn]] void end_process(int status);

}  // namespace mv
