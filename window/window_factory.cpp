#include "window_factory.hpp"

namespace mv::window {

std::expected<void, std::string> create_window(const AppHandle&, const WindowConfig&) {
  // The window and its web view are built by the window subsystem; until it
  // lands, the ready event creates nothing.
  return {};
}

}  // namespace mv::window
