#pragma once

#include <cstdint>
#include <optional>

#include "import/exif/metadata.h"
#include "import/exif/normalize.h"

// The one rule by which the bring-in and the hand-off tell a photo edited in place from another
// photo under its name.
namespace vorlen::import {

// What the import found a photo's file to say of itself.
struct ImportedFacts {
  std::optional<std::int64_t> capture_time;  // The camera's clock.
  GearName camera;                           // As the catalog names it; empty when none was.
};

// As the catalog holds them.
ImportedFacts imported_facts(std::optional<std::int64_t> capture_time,
                             std::optional<std::string> make, std::optional<std::string> model);

// Whether a file that is no longer the one imported is still the same photo, edited in place by
// another program: it says it was taken at the same moment by the same camera. Its picture may
// have another size, as after a crop. Where either side does not say when it was taken, it cannot
// be told, and it is taken as another.
bool is_same_photo(const FileMeta& now, const ImportedFacts& imported);
// The same of an open file, which is read for its facts.
bool is_same_photo(const files::File& file, const ImportedFacts& imported);
// What an open file says of itself, if it is the same photo.
std::optional<FileMeta> same_photo_facts(const files::File& file, const ImportedFacts& imported);

}  // namespace vorlen::import
