#pragma once
// Windows whose data directory cannot be used still show the game.

#include "core/config.hpp"

namespace mv {

// Before anything uses them, creates the data directory of every window the
// program opens and checks that it can be written. A window whose directory
// cannot be used runs on the engine's ephemeral storage instead: it becomes
// incognito, so its site data, the window state and the one-client lock,
// which live in that directory, are all left out, and nothing is written
// anywhere else. One line on standard error names each such directory and
// the cause.
void use_ephemeral_storage_where_needed(AppConfig& config);

}  // namespace mv
