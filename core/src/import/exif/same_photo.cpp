/*
 * Decides whether a file still holds the photo that was imported, by comparing capture time and
 * camera. All checks of an open file end in the one comparison of facts, so the rule has a single
 * place.
 */
#include "import/exif/same_photo.h"

namespace vorlen::import {

ImportedFacts imported_facts(std::optional<std::int64_t> capture_time,
                             std::optional<std::string> make, std::optional<std::string> model) {
  return {capture_time, {std::move(make), std::move(model)}};
}

bool is_same_photo(const FileMeta& now, const ImportedFacts& imported) {
  // Capture times are whole seconds, so the camera is part of the moment's name.
  return now.capture_time && now.capture_time == imported.capture_time &&
         normalize_camera({now.make, now.model}) == imported.camera;
}

bool is_same_photo(const files::File& file, const ImportedFacts& imported) {
  return same_photo_facts(file, imported).has_value();
}

std::optional<FileMeta> same_photo_facts(const files::File& file, const ImportedFacts& imported) {
  IoResult<FileMeta> now = read_metadata(file);
  // A file that cannot be read gives the same answer as another photo.
  if (!now || !is_same_photo(*now, imported)) return std::nullopt;
  return std::move(*now);
}

}  // namespace vorlen::import
