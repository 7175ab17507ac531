// Crashes on purpose once the crash handler is installed, so that a record
// of a known crash can be read back:
//   mv_crash_probe FOLDER null    a null pointer read in a function of its own
//   mv_crash_probe FOLDER abort   abort() from another function of its own
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "crash/crash_folder.hpp"
#include "crash/crash_handler.hpp"
#include "crash/record_format.hpp"

namespace {

// Read through a volatile pointer, so the compiler keeps the read.
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] int deliberate_null_dereference() { return *g_nowhere + 1; }

[[gnu::noinline]] void deliberate_abort() {
  std::abort();
  asm volatile("");
}

[[gnu::noinline]] int crash_as_told(const char* how) {
  if (std::strcmp(how, "abort") == 0) deliberate_abort();
  return deliberate_null_dereference();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mv_crash_probe FOLDER null|abort\n";
    return 2;
  }
  auto folder = mv::crash::open_crash_folder(argv[1]);
  if (!folder) {
    std::cerr << folder.error() << "\n";
    return 1;
  }
  const mv::crash::RecordFacts facts{"0.1.5", "none", "3.24.38", "2.50.6", mv::crash::read_os_release()};
  if (auto installed = mv::crash::install_crash_handler(std::move(*folder), mv::crash::facts_members(facts));
      !installed) {
    std::cerr << installed.error() << "\n";
    return 1;
  }
  return crash_as_told(argv[2]);
}
