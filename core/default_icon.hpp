#pragma once
// The default window icon: 32 by 32 straight-alpha RGBA, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mv {

struct DefaultIcon {
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 32;
  static constexpr std::size_t kBytes = kWidth * kHeight * 4;
  // The embedded pixels (generated at build time from assets/icon.svg).
  static std::span<const std::uint8_t, kBytes> rgba();
};

}  // namespace mv
