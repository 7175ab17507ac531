/*
 * Asks the WebKitGTK library loaded at run time for its version, and replaces an inherited value
 * only where that version reads the variable.
 */
#include "webview/sandbox_setting.hpp"

#include <cstdlib>

#include <webkit2/webkit2.h>

#include "webview/logic/sandbox_variable.hpp"

namespace mv::webview {

void set_sandbox_variable_at_start() {
  if (engine_reads_sandbox_variable(webkit_get_major_version(), webkit_get_minor_version()))
    setenv("WEBKIT_FORCE_SANDBOX", "0", 1);
}

}  // namespace mv::webview
