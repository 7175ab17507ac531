#pragma once
// Border resizing of undecorated windows: which edge band a point lies in.

#include <optional>
#include <string_view>

namespace mv::window {

// Same order and values as GdkWindowEdge.
enum class ResizeEdge { NorthWest = 0, North, NorthEast, West, East, SouthWest, South, SouthEast };

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Logical width of the band along each edge, before scaling.
inline constexpr double kResizeBorder = 5;

// The band under (px, py) for a window at `rect`, with a band `border` wide;
// none in the interior.
std::optional<ResizeEdge> resize_edge(const Rect& rect, double px, double py, double border);

// The named cursor shown over a band ("default" in the interior).
std::string_view resize_cursor(std::optional<ResizeEdge> edge);

}  // namespace mv::window
