#pragma once
// The handler that records a crash of the client itself. For SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT it writes one record (record_format.hpp)
// into the crash folder, then gives the signal back its previous action (the
// default one in this program) and lets it take effect: a fault returns to
// the instruction that faulted, which faults again; a signal sent by a
// process (kill, abort) is raised again. The exit status, the core dump and
// what a core-dump service sees stay as they would be without the handler.
//
// Everything the handler writes is prepared when it is installed: the
// facts, the module list, the open folder, the record's file name pattern.
// The handler itself only formats numbers into a fixed buffer and calls
// open, write, close and rename. It runs on an alternate stack on the main
// thread, so that an overflow of the main thread's stack is recorded too;
// other threads run it on their own stack.

#include <cstddef>
#include <expected>
#include <string>

#include "core/unique_fd.hpp"

namespace mv::crash {

// Installs the handler for the five signals. `folder` is the open crash
// folder, kept open from now on; `facts` is facts_members() of this program.
// Main thread, once, before other threads exist that could crash.
std::expected<void, std::string> install_crash_handler(UniqueFd folder, std::string facts);

// The most the record of a crash of this process can hold: what the record
// held at installation, and some room for libraries loaded later; a module
// list that outgrows it is cut. The crash folder keeps this much room free.
// kRecordLimit before the handler is installed.
std::size_t crash_record_budget();

// Reads the module list again when a module was loaded or unloaded since it
// was last read; otherwise costs one look at the dynamic linker's counters.
// Main thread.
void refresh_crash_modules();

}  // namespace mv::crash
