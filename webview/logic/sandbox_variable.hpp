#pragma once
// Whether the web engine still reads "WEBKIT_FORCE_SANDBOX=0". From 2.40 on
// the engine keeps its sandbox whatever the variable says and prints a
// warning when it is set to anything but 1, so setting it there only alarms
// a player who reads the terminal.

namespace mv::webview {

inline constexpr unsigned kSandboxVariableIgnoredFromMajor = 2;
inline constexpr unsigned kSandboxVariableIgnoredFromMinor = 40;

constexpr bool engine_reads_sandbox_variable(unsigned major, unsigned minor) {
  return major < kSandboxVariableIgnoredFromMajor ||
         (major == kSandboxVariableIgnoredFromMajor && minor < kSandboxVariableIgnoredFromMinor);
}

}  // namespace mv::webview
