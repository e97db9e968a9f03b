#pragma once

#include "catalog/browse/photos.h"
#include "native/browse/wire.h"

namespace vorlen::browse {

// One cell of the grid or of search results. The file facts are those of the file that is shown.
struct GridPhotoDto {
  json::Decimal id;
  json::Decimal source_id;
  OptionalDecimal pair_id;
  std::string source_file_type;
  std::optional<std::string> pair_file_type;
  std::optional<std::string> pair_preview_path;
  bool pairing_warning = false;
  std::string filename;
  std::uint8_t cull = 0;
  OptionalDecimal capture_ts;
  OptionalDecimal file_size;
  OptionalDecimal width;
  OptionalDecimal height;
  std::optional<double> score;
  bool missing = false;
  bool replaced_by_link = false;
  int rotation = 0;
  std::string preview_path;
  // Another program changed its original since the catalog took it in.
  bool original_changed = false;
  // Its file is damaged: the previews show as much of it as could be read.
  bool partly_read = false;
};
JSON_RECORD(GridPhotoDto, id, source_id, pair_id, source_file_type, pair_file_type,
            pair_preview_path, pairing_warning, filename, cull, capture_ts, file_size, width,
            height, score, missing, replaced_by_link, rotation, preview_path, original_changed,
            partly_read);

GridPhotoDto photo_dto(const catalog::GridItem& photo);

}  // namespace vorlen::browse
