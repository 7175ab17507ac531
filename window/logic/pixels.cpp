/*
 * Turns scaled or plain logical values into 32-bit integers through one shared rounding helper.
 */
#include "window/logic/pixels.hpp"

#include <cmath>
#include <limits>

namespace mv::window {
namespace {

template <typename Int>
Int round_clamped(double value) {
  // NaN fails both range checks below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // std::round rounds halves away from zero.
  double r = std::round(value);
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  // Clamping comes before the cast, since casting an out-of-range double is undefined. As a size,
  // -3.0 gives 0; 2.5 gives 3.
  if (r <= lo) return std::numeric_limits<Int>::min();
  if (r >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

}  // namespace

std::int32_t physical_position(double logical, double scale) { return round_clamped<std::int32_t>(logical * scale); }
std::uint32_t physical_size(double logical, double scale) { return round_clamped<std::uint32_t>(logical * scale); }
std::int32_t round_to_i32(double value) { return round_clamped<std::int32_t>(value); }

}  // namespace mv::window
