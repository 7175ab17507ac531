#pragma once
// The TLS library's process-wide state, kept until the process ends.

namespace mv::updater {

// Initialises OpenSSL without its clean-up at exit. The update task is never
// waited for, so a window closed while the task reads certificates or holds a
// connection ends the process with the task still inside OpenSSL; a clean-up
// run by exit() would free the tables that thread is reading. Must run before
// anything else initialises OpenSSL (libcurl does so on first use).
void keep_tls_library_until_exit();

}  // namespace mv::updater
