#pragma once
// The modules mapped into this process (the program and its shared
// libraries) with their ELF build IDs, which is what a crash's return
// addresses are read against. Names are file names only, never folders: a
// library's folder may lie in the player's home (an AppImage, a Flatpak
// installed per user) and carry their name.

#include <cstdint>
#include <string>
#include <vector>

namespace mv::crash {

struct LoadedModule {
  std::string name;         // the file name, "libc.so.6"; the program's own comes first
  std::string build_id;     // lower-case hex of the GNU build-ID note; empty when it has none
  std::uintptr_t base = 0;  // where its addresses start (the load bias)
  std::uintptr_t size = 0;  // up to the end of its last loadable segment
};

// The modules as the dynamic linker lists them now; the program first, named
// after its executable.
std::vector<LoadedModule> loaded_modules();

// A number that changes whenever a module is loaded or unloaded: cheap to ask
// (the linker's own counters), so the list is rebuilt only when it changed.
std::uint64_t module_generation();

// The hex text of a build-ID note's descriptor.
std::string hex_of(const unsigned char* bytes, std::size_t size);

// The part of a path after its last "/".
std::string file_name_of(const std::string& path);

}  // namespace mv::crash
