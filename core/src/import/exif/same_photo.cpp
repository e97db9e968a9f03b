#include "import/exif/same_photo.h"

#include <limits>
#include <utility>

namespace vorlen::import {
namespace {

std::uint32_t side(std::optional<std::int64_t> pixels) {
  return pixels && *pixels > 0 && *pixels <= std::numeric_limits<std::uint32_t>::max()
             ? static_cast<std::uint32_t>(*pixels)
             : 0;
}

}  // namespace

ImportedFacts imported_facts(std::optional<std::int64_t> capture_time,
                             std::optional<std::int64_t> width,
                             std::optional<std::int64_t> height) {
  return {capture_time, side(width), side(height)};
}

bool is_same_photo(const FileMeta& now, const ImportedFacts& imported) {
  const bool same_moment = now.capture_time && now.capture_time == imported.capture_time;
  const bool known_size = now.has_size() && imported.width > 0 && imported.height > 0;
  const auto size = std::pair(now.width, now.height);
  return same_moment && known_size &&
         (size == std::pair(imported.width, imported.height) ||
          size == std::pair(imported.height, imported.width));
}

bool is_same_photo(const files::File& file, const ImportedFacts& imported) {
  const IoResult<FileMeta> now = read_metadata(file);
  return now && is_same_photo(*now, imported);
}

}  // namespace vorlen::import
