#pragma once
// The geometry hints and initial size given to GTK for a configured window.

#include <cstdint>
#include <optional>

#include "core/config.hpp"

namespace mv::window {

// The hint mask bits GTK knows as GDK_HINT_MIN_SIZE and GDK_HINT_MAX_SIZE.
inline constexpr unsigned kHintMinSize = 2;
inline constexpr unsigned kHintMaxSize = 4;
// GDK_GRAVITY_CENTER.
inline constexpr int kGravityCenter = 5;

struct SizeLimits {
  std::optional<double> min_width, min_height, max_width, max_height;
};

struct SizeHints {
  std::int32_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  unsigned mask = 0;
  bool operator==(const SizeHints&) const = default;
};

struct InnerSize {
  std::int32_t width = 0, height = 0;
  bool operator==(const InnerSize&) const = default;
};

SizeLimits size_limits(const WindowConfig& config);

// Unset minimums are the smallest 32-bit integer, unset maximums 2147483647;
// the mask holds the minimum bit when any minimum is set and the maximum bit
// when any maximum is set. Limits are logical pixels.
SizeHints size_hints(const SizeLimits& limits);

// The inner size passed to gtk_window_resize: logical values rounded and
// clamped; an unset size is 800 by 600.
InnerSize initial_inner_size(std::optional<double> width, std::optional<double> height);

}  // namespace mv::window
