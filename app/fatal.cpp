/*
 * Builds the whole report as one string, writes and flushes it, then ends the process without
 * running destructors or exit handlers.
 */
#include "app/fatal.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mv {

std::string current_thread_name() {
  // Linux thread names have at most 15 bytes plus the terminating zero.
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

void fatal(std::string_view message, std::source_location where) {
  std::string report = "\nthread '" + current_thread_name() + "' panicked at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":\n" + std::string(message) + "\n";
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

}  // namespace mv
