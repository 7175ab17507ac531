#pragma once
// The engine's sandbox variable, set at start where the engine reads it.

namespace mv::webview {

// Sets "WEBKIT_FORCE_SANDBOX=0" when the running engine still honours it
// (see logic/sandbox_variable.hpp) and leaves the environment alone
// otherwise. Never sets the variable that really switches the sandbox off.
// Call it at start, before any other thread exists.
void set_sandbox_variable_at_start();

}  // namespace mv::webview
