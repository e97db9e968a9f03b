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
};

// A file that is new to the catalog, read and ready to be written.
struct Ready {
  Candidate file;
  FileMeta meta;
  std::optional<std::int64_t> capture_time;  // The file's last change, if the photo does not say.
  std::uint64_t size = 0;
  std::string quick_fp;
  std::uint64_t device = 0;
  std::optional<files::NameRules> name_rules;  // Of that device, once they are known.
};

// Reads a candidate through `folder`, which is `import_folder` of the root. An empty file fails.
IoResult<Ready> read_new(const files::Dir& folder, const files::FileClock& clock,
                         std::string_view import_folder, const Candidate& candidate);

}  // namespace vorlen::import
