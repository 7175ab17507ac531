/*
 * Writes time and memory marks to standard error while tracing is on.
 */
#include "core/startup_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace mv {
namespace {

// Gives -1 when the status file cannot be opened or has no VmRSS line.
long resident_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

}  // namespace

void startup_mark(std::string_view step) {
  // Evaluated at the first mark only; later changes to the environment have no effect.
  static const bool enabled = [] {
    const char* value = std::getenv("MOURNVALE_STARTUP_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  // A string_view need not end in NUL, so the precision bounds the read.
  std::fprintf(stderr, "startup-trace %lld %ld %.*s\n", micros, resident_kib(), static_cast<int>(step.size()),
               step.data());
}

}  // namespace mv
