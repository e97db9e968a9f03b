#pragma once

#include <algorithm>
#include <cstdint>

namespace vorlen::preview {

// The extent of a picture in pixels.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  constexpr std::uint32_t long_edge() const { return std::max(width, height); }
  constexpr std::uint64_t pixels() const { return std::uint64_t{width} * height; }
  constexpr bool empty() const { return width == 0 || height == 0; }
  constexpr Size transposed() const { return {height, width}; }
  // Rounded up, so that no row or column is lost.
  constexpr Size halved() const { return {width - width / 2, height - height / 2}; }

  bool operator==(const Size&) const = default;
};

}  // namespace vorlen::preview
