#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/codecs/rgb_image.h"

namespace vorlen::preview {

constexpr std::uint32_t tile_edge = 512;

// The file that describes a pyramid. Its modification time is the pyramid's last use.
constexpr std::string_view meta_file = "meta";

struct TileAddress {
  static constexpr std::uint32_t max_level = 31;
  static constexpr std::uint32_t max_index = 1'000'000;

  std::uint32_t level = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;

  std::string file_name() const;
  bool operator==(const TileAddress&) const = default;
};

// The shape of a Deep Zoom pyramid: level 0 is one pixel, and each level doubles the one before.
struct Descriptor {
  Size size;    // Of the top level.
  Size native;  // Of the photo itself, upright.
  bool reduced_resolution = false;

  static std::optional<Descriptor> from_meta(std::string_view text);
  std::string meta() const;
  // The XML that the viewer reads.
  std::string dzi() const;

  std::uint32_t max_level() const;
  // The part of its level that a tile shows; nothing for an address outside the pyramid.
  std::optional<Region> region_of(TileAddress tile) const;
  // Row by row.
  std::vector<TileAddress> tiles_of(std::uint32_t level) const;

  bool operator==(const Descriptor&) const = default;
};

}  // namespace vorlen::preview
