/*
 * Maps a point to the resize band it lies in, and a band to its cursor name. Both work on plain
 * numbers and names, without touching a window.
 */
#include "window/logic/resize_edge.hpp"

namespace mv::window {

std::optional<ResizeEdge> resize_edge(const Rect& r, double px, double py, double border) {
  // Bands are half-open. For x 0, width 800 and border 5, west is below 5 and east starts at 795;
  // 794.9 is interior. Points outside the rectangle also count as in a band.
  const bool west = px < r.x + border;
  const bool east = px >= r.x + r.width - border;
  const bool north = py < r.y + border;
  const bool south = py >= r.y + r.height - border;
  // Corners come before sides, or a corner point would resize in one direction only. In a window
  // narrower than two bands, west wins over east, and likewise north over south.
  if (north && west) return ResizeEdge::NorthWest;
  if (north && east) return ResizeEdge::NorthEast;
  if (south && west) return ResizeEdge::SouthWest;
  if (south && east) return ResizeEdge::SouthEast;
  if (north) return ResizeEdge::North;
  if (south) return ResizeEdge::South;
  if (west) return ResizeEdge::West;
  if (east) return ResizeEdge::East;
  return std::nullopt;
}

std::string_view resize_cursor(std::optional<ResizeEdge> edge) {
  if (!edge) return "default";
  switch (*edge) {
    case ResizeEdge::North:
      return "n-resize";
    case ResizeEdge::NorthEast:
      return "ne-resize";
    case ResizeEdge::East:
      return "e-resize";
    case ResizeEdge::SouthEast:
      return "se-resize";
    case ResizeEdge::South:
      return "s-resize";
    case ResizeEdge::SouthWest:
      return "sw-resize";
    case ResizeEdge::West:
      return "w-resize";
    case ResizeEdge::NorthWest:
      return "nw-resize";
  }
  // Reached only by a value outside the enumeration.
  return "default";
}

}  // namespace mv::window
