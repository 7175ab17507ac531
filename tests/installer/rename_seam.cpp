// With the linker's --wrap=rename, every call to rename() from the updater
// lands here. A test can make moving the AppImage backup back fail.
#include <cerrno>
#include <cstring>

#include "rename_seam.hpp"

extern "C" int __real_rename(const char* from, const char* to);

namespace mv::test {
int fail_backup_restore_with = 0;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  constexpr const char kBackupSuffix[] = "/current_app.AppImage";
  std::size_t len = std::strlen(from), suffix = sizeof(kBackupSuffix) - 1;
  if (mv::test::fail_backup_restore_with && len >= suffix && std::strcmp(from + len - suffix, kBackupSuffix) == 0) {
    errno = mv::test::fail_backup_restore_with;
    return -1;
  }
  return __real_rename(from, to);
}
