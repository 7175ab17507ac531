/*
 * Lists the modules of this process by walking the dynamic linker's entries with dl_iterate_phdr.
 * loaded_modules runs add_module on each entry, which takes the size from the loadable segments
 * and the build ID from the note segments in mapped memory. module_generation uses the same walk
 * but stops at the first entry, so a caller can compare numbers before it pays for a new list.
 */
#include "crash/module_list.hpp"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>

namespace mv::crash {
namespace {

constexpr std::uint32_t kGnuBuildIdType = NT_GNU_BUILD_ID;
// The array's closing zero counts: sizeof is 4, which is also the name size a GNU note states.
constexpr char kGnuNoteName[] = "GNU";

// Rounds up to a multiple of 4, as note names and descriptors are padded: 5 gives 8, and 8 stays
// 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The build ID in one PT_NOTE segment of a mapped module, if it holds one.
std::string build_id_in(const unsigned char* notes, std::size_t size) {
  std::size_t at = 0;
  while (at + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) header;
    // Copied out, so the read does not depend on how the note is aligned.
    std::memcpy(&header, notes + at, sizeof header);
    const std::size_t name_at = at + sizeof header;
    const std::size_t desc_at = name_at + align4(header.n_namesz);
    const std::size_t next = desc_at + align4(header.n_descsz);
    // Name and descriptor must both end inside the segment, and the position must move forward,
    // which also stops a sum that wrapped around. A name of 4 and a descriptor of 20 bytes put the
    // descriptor at 16 and the next note at 36.
    if (next > size || next <= at) return {};
    if (header.n_type == kGnuBuildIdType && header.n_namesz == sizeof kGnuNoteName &&
        std::memcmp(notes + name_at, kGnuNoteName, sizeof kGnuNoteName) == 0)
      return hex_of(notes + desc_at, header.n_descsz);
    at = next;
  }
  return {};
}

std::string executable_name() {
  char path[PATH_MAX];
  // readlink adds no closing zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // The fallback must not be empty: add_module would skip the program and then take the next entry
  // for it.
  if (n <= 0) return "program";
  return file_name_of(std::string(path, static_cast<std::size_t>(n)));
}

// Returning 0 goes on to the next entry, anything else ends the walk. Exceptions are caught here
// because they must not pass through the C library's frames.
int add_module(dl_phdr_info* info, std::size_t, void* data) noexcept {
  auto* modules = static_cast<std::vector<LoadedModule>*>(data);
  try {
    LoadedModule module;
    // The linker gives the program first, so an empty list marks its entry.
    const bool program = modules->empty();
    module.name = program ? executable_name() : file_name_of(info->dlpi_name ? info->dlpi_name : "");
    // Entries without a name besides the program are none of the process's
    // files.
    if (module.name.empty()) return 0;
    module.base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr)& segment = info->dlpi_phdr[i];
      // Keeps the furthest end, counted from the base: segments of 0x1000 at 0 and 0x500 at 0x2000
      // give 0x2500.
      if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_memsz > module.size)
        module.size = segment.p_vaddr + segment.p_memsz;
      if (segment.p_type == PT_NOTE && module.build_id.empty())
        module.build_id =
            build_id_in(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr), segment.p_memsz);
    }
    modules->push_back(std::move(module));
  } catch (...) {
    // Out of memory ends the list early; the modules added so far are kept.
    return 1;
  }
  return 0;
}

// Both counters only grow, so their sum changes on a load and on an unload alike; a difference
// would return to its old value after one of each.
int read_generation(dl_phdr_info* info, std::size_t size, void* data) noexcept {
  // The counters exist in every glibc this client runs on; the size says so.
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
    *static_cast<std::uint64_t*>(data) = info->dlpi_adds + info->dlpi_subs;
  return 1;  // the first entry carries them; no need to go on
}

}  // namespace

std::string hex_of(const unsigned char* bytes, std::size_t size) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xab becomes "ab".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<LoadedModule> loaded_modules() {
  std::vector<LoadedModule> modules;
  dl_iterate_phdr(add_module, &modules);
  return modules;
}

std::uint64_t module_generation() {
  std::uint64_t generation = 0;
  dl_iterate_phdr(read_generation, &generation);
  return generation;
}

}  // namespace mv::crash
