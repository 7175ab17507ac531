#pragma once
// Logical to physical pixel conversion. Window code works in logical pixels;
// everything reported to pages is physical: logical times the scale factor,
// rounded to the nearest integer with halves away from zero, then clamped.

#include <cstdint>

namespace mv::window {

// A position: clamped to the signed 32-bit range; NaN gives 0.
std::int32_t physical_position(double logical, double scale);
// A size: clamped to 0..4294967295; NaN gives 0.
std::uint32_t physical_size(double logical, double scale);
// A logical value handed to GTK: rounded and clamped to the signed 32-bit
// range; NaN gives 0.
std::int32_t round_to_i32(double value);

}  // namespace mv::window
