#pragma once

#include <optional>
#include <string>

#include "files/file_clock.h"
#include "files/name_rules.h"
#include "import/exif/metadata.h"
#include "import/sources/kinds.h"

namespace vorlen::import {

// A file that waits for its batch.
struct Candidate {
  std::string rel;  // As the catalog stores it.
  std::string key;  // Of its shoot.
  ImageFormat format = ImageFormat::jpeg;
  std::optional<std::string> content_hash = {};  // Known for a file that was copied.
  // The time by which a copy filed it, read off the card. It stands in for a photo that does not
  // say when it was taken, since the copy's own file time is read by the library's clock.
  std::optional<std::int64_t> filed_at = {};
};

// A file that is new to the catalog, read and ready to be written.
struct Ready {
  Candidate file;
  FileMeta meta;
  // Where the photo does not say: when it was filed, or else the file's last change.
  std::optional<std::int64_t> capture_time;
  std::uint64_t size = 0;
  std::string quick_fp;
  std::uint64_t device = 0;
  std::optional<files::NameRules> name_rules;  // Of that device, once they are known.
};

// Reads a candidate through `folder`, which is `import_folder` of the root. An empty file fails.
IoResult<Ready> read_new(const files::Dir& folder, const files::FileClock& clock,
                         std::string_view import_folder, const Candidate& candidate);

}  // namespace vorlen::import
