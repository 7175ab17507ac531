#pragma once

namespace mv::test {
// When not 0, renaming a file named current_app.AppImage fails with this
// errno value.
extern int fail_backup_restore_with;
}  // namespace mv::test
