#pragma once
// The release the player's last run kept for this start, installed before
// the game's page is requested. Main thread.

#include <functional>
#include <optional>

#include "core/app_handle.hpp"
#include "updater/kept_release.hpp"

namespace mv {

// What the start does next: open the game. `still_kept` is the release
// that is still kept after a failed installation (a refused password): it
// is not asked for again at this start.
using OpenGame = std::function<void(std::optional<updater::KeptRelease> still_kept)>;

// When a release is kept, shows "Updating Mournvale to 9.0.0…", verifies it
// again and installs it on the background runtime, then relaunches the
// client; when that fails, one line says why and `open_game` runs. Without a
// kept release (one failed open), `open_game` runs at once.
void install_kept_release_first(const AppHandle& app, OpenGame open_game);

}  // namespace mv
