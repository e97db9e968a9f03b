#pragma once

#include <cstdint>
#include <optional>

#include "import/exif/metadata.h"

// The one rule by which the bring-in and the hand-off tell a photo edited in place from another
// photo under its name.
namespace vorlen::import {

// What the import found a photo's file to say of itself.
struct ImportedFacts {
  std::optional<std::int64_t> capture_time;  // The camera's clock.
  std::uint32_t width = 0;                   // 0 when unknown.
  std::uint32_t height = 0;
};

// As the catalog holds them: a side that is not a positive 32-bit number is unknown.
ImportedFacts imported_facts(std::optional<std::int64_t> capture_time,
                             std::optional<std::int64_t> width, std::optional<std::int64_t> height);

// Whether a file that is no longer the one imported is still the same photo, edited in place by
// another program: it says it was taken at the same moment and holds a picture of the same size,
// either way up. Where either side does not say, it cannot be told, and it is taken as another.
bool is_same_photo(const FileMeta& now, const ImportedFacts& imported);
// The same of an open file, which is read for its facts.
bool is_same_photo(const files::File& file, const ImportedFacts& imported);

}  // namespace vorlen::import
