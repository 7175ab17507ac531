#include "window/closing.hpp"

#include <cstdint>
#include <vector>

#include "window/dialog_closer.hpp"
#include "window/window_signals.hpp"

namespace mv::window {

void close_every_window(WindowRegistry& registry) {
  // Destroying a window removes its record from the registry, so the windows
  // are named by id first and looked up again one by one.
  std::vector<std::uint32_t> ids;
  for (WindowRecord* record : registry.records()) ids.push_back(record->id);
  for (std::uint32_t id : ids) close_dialogs_then(registry, id, destroy_window);
}

}  // namespace mv::window
