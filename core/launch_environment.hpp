#pragma once
// Process arguments, AppImage variables and the Flatpak sandbox, captured
// once at start-up.

#include <optional>
#include <string>
#include <vector>

namespace mv {

struct LaunchEnvironment {
  std::vector<std::string> args;  // raw bytes as the kernel passed them, program path first
  std::optional<std::string> appimage;
  std::optional<std::string> appdir;
  // Inside a Flatpak the player's software centre installs new releases.
  bool flatpak = false;

  static LaunchEnvironment capture(int argc, char** argv);
};

// Flatpak sets FLATPAK_ID (the application's id) for every program of the
// sandbox and places /.flatpak-info at the root of its file system; either
// one tells. An empty FLATPAK_ID counts as unset.
inline constexpr const char* kFlatpakInfoFile = "/.flatpak-info";
bool inside_flatpak(const char* flatpak_id, const char* info_file = kFlatpakInfoFile);

}  // namespace mv
