/*
 * Works out which tiles a pyramid has and writes its shape as text. The five words of meta are
 * read back by from_meta, which refuses what it cannot read in full, while region_of alone decides
 * whether a tile exists and tiles_of relies on it.
 */
#include "preview/tiles/descriptor.h"

#include <fmt/core.h>

#include <bit>
#include <iterator>
#include <sstream>

#include "base/text.h"

namespace vorlen::preview {
namespace {

std::optional<Size> parse_size(std::string_view width, std::string_view height) {
  // A word that is no number becomes 0, which the check for an empty size then refuses.
  const Size size{text::parse_integer<std::uint32_t>(width).value_or(0),
                  text::parse_integer<std::uint32_t>(height).value_or(0)};
  if (size.empty() || size.pixels() > decode_ceiling) return std::nullopt;
  return size;
}

}  // namespace

std::string TileAddress::file_name() const {
  return fmt::format("{}_{}_{}.jpg", level, column, row);
}

std::optional<Descriptor> Descriptor::from_meta(std::string_view text) {
  std::istringstream stream{std::string(text)};
  const std::vector<std::string> words{std::istream_iterator<std::string>(stream), {}};
  if (words.size() != 5 || (words[2] != "0" && words[2] != "1")) return std::nullopt;
  const std::optional<Size> size = parse_size(words[0], words[1]);
  const std::optional<Size> native = parse_size(words[3], words[4]);
  if (!size || !native) return std::nullopt;
  return Descriptor{*size, *native, words[2] == "1"};
}

std::string Descriptor::meta() const {
  return fmt::format("{} {} {:d} {} {}", size.width, size.height, reduced_resolution, native.width,
                     native.height);
}

std::string Descriptor::dzi() const {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                     R"(<Image TileSize="{}" Overlap="0" Format="jpg" VorlenReducedResolution="{}")"
                     R"( VorlenNativeWidth="{}" VorlenNativeHeight="{}")"
                     R"( xmlns="http://schemas.microsoft.com/deepzoom/2008">)"
                     R"(<Size Width="{}" Height="{}"/></Image>)",
                     tile_edge, reduced_resolution, native.width, native.height, size.width,
                     size.height);
}

std::uint32_t Descriptor::max_level() const {
  // A long edge of 1000 gives 999, which takes ten bits, so the top level is 10; an edge of 1
  // gives level 0.
  return std::bit_width(size.long_edge() - 1);
}

std::optional<Region> Descriptor::region_of(TileAddress tile) const {
  // The limit on the index keeps the products below within 32 bits: 1,000,000 times 512 is
  // 512,000,000.
  if (tile.level > max_level() || std::max(tile.column, tile.row) > TileAddress::max_index) {
    return std::nullopt;
  }
  Size level = size;
  for (std::uint32_t above = max_level(); above > tile.level; --above) level = level.halved();

  const std::uint32_t x = tile.column * tile_edge;
  const std::uint32_t y = tile.row * tile_edge;
  if (x >= level.width || y >= level.height) return std::nullopt;
  // Tiles at the right and lower edges are smaller: in a level 1000 wide, column 1 starts at 512
  // and is 488 wide.
  return Region{
      x, y, {std::min(tile_edge, level.width - x), std::min(tile_edge, level.height - y)}};
}

std::vector<TileAddress> Descriptor::tiles_of(std::uint32_t level) const {
  std::vector<TileAddress> tiles;
  // Ends at the first row outside the level, so a level above the top gives an empty list.
  for (std::uint32_t row = 0; region_of({level, 0, row}); ++row) {
    for (std::uint32_t column = 0; region_of({level, column, row}); ++column) {
      tiles.push_back({level, column, row});
    }
  }
  return tiles;
}

}  // namespace vorlen::preview
