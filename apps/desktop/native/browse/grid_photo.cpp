/*
 * Flattens a catalog grid item, one logical photo with a primary file and perhaps a secondary one,
 * into a JSON record.
 */
#include "native/browse/grid_photo.h"

namespace vorlen::browse {

GridPhotoDto photo_dto(const catalog::GridItem& photo) {
  const catalog::GridMember& shown = photo.primary;
  // Designated initializers must follow the field order of `GridPhotoDto`, so a field moved there
  // moves here too.
  GridPhotoDto dto{
      .id = photo.logical_id,
      .source_id = shown.id,
      .source_file_type = shown.file_type,
      .pairing_warning = photo.pairing_warning,
      .filename = shown.filename,
      .cull = cull_number(shown.cull),
      .capture_ts = photo.capture_ts,
      .file_size = photo.file_size,
      .width = photo.width,
      .height = photo.height,
      .score = photo.score,
      .missing = shown.missing,
      .replaced_by_link = shown.replaced_by_link,
      .rotation = photo.rotation,
      .preview_path = preview_path(shown.id, shown.uid, "thumb", shown.preview_revision),
      .original_changed = shown.original_changed,
      .partly_read = shown.partly_read};
  // Without a secondary file the three pair fields stay empty; `pairing_warning` is carried over
  // either way.
  if (const auto& other = photo.secondary) {
    dto.pair_id = other->id;
    dto.pair_file_type = other->file_type;
    dto.pair_preview_path = preview_path(other->id, other->uid, "thumb", other->preview_revision);
  }
  return dto;
}

}  // namespace vorlen::browse
