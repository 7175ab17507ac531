/*
 * Prepares the data directory of each window to be opened and turns the window incognito when that
 * fails.
 */
#include "app/data_directory_fallback.hpp"

#include <cstdio>
#include <set>
#include <string>

#include "core/data_directory.hpp"

namespace mv {

void use_ephemeral_storage_where_needed(AppConfig& config) {
  std::set<std::string> reported;
  for (auto& window : config.windows) {
    if (!window.create) continue;
    auto dir = window_data_directory(config.identifier, window);
    if (!dir) continue;
    auto usable = prepare_data_directory(*dir);
    if (usable) continue;
    // Set before the duplicate check: a second window sharing the directory must become incognito
    // too, though the line is printed once.
    window.incognito = true;
    if (!reported.insert(*dir).second) continue;
    std::fprintf(stderr,
                 "cannot write the data directory %s: %s; nothing of this session is kept (site data, window state) "
                 "and the one-client check is off\n",
                 dir->c_str(), usable.error().c_str());
  }
}

}  // namespace mv
