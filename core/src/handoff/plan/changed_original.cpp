/*
 * Finds originals that another program edited in place and brings the catalog up to date with
 * them. The catalog's rows are read first, then each file is compared with its row outside any
 * transaction, and the result is stored. As the row may change in between, the update repeats the
 * size and fingerprint read at the start as its condition.
 */
#include "handoff/plan/changed_original.h"

#include "catalog/sync/emit.h"
#include "files/pinned_source.h"

namespace vorlen::handoff {
namespace {

struct MetaRow {
  std::optional<std::int64_t> size;
  std::optional<std::string> quick_fp;
  std::optional<std::int64_t> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
};

}  // namespace

Result<std::vector<CataloguedOriginal>, catalog::QueryError> catalogued_originals(
    sqlite::Connection& db, std::span<const std::int64_t> ids) {
  std::vector<CataloguedOriginal> originals;
  for (const std::int64_t id : ids) {
    auto source = TRY(catalog::image_source(db, id));
    if (!source || source->set_aside) continue;  // Its old place holds another photo.
    // An empty fingerprint is read as null. A missing camera leaves make and model null, and a
    // missing image_meta row leaves all five null; the original is listed all the same.
    const MetaRow meta = TRY(db.optional<MetaRow>(R"(
        SELECT m.file_size, nullif(m.quick_fp, ''), m.exif_capture_ts, c.make, c.model
        FROM image_meta m LEFT JOIN cameras c ON c.id = m.camera_id WHERE m.image_id = ?1)",
                                                  id))
                             .value_or(MetaRow());
    originals.push_back({id, std::move(source->uid), source->root_id,
                         std::move(source->relative_path), meta.size, meta.quick_fp,
                         imported_facts(meta.capture_time, meta.camera_make, meta.camera_model)});
  }
  return originals;
}

std::optional<EditedOriginal> edited_original(const files::LibraryRoots& roots,
                                              const CataloguedOriginal& original) {
  const auto root = roots.get(original.root_id);
  if (!root) return std::nullopt;
  const auto pinned = files::PinnedSource::pin(**root, original.relative_path);
  if (!pinned) return std::nullopt;
  // Comes before the digest, so that a file holding another photo is not read whole.
  const std::optional<import::FileMeta> facts = same_photo_facts(pinned->file(), original.facts);
  if (!facts) return std::nullopt;
  Bytes buffer(std::size_t{1} << 20);
  const IoResult<files::Digest> now = files::digest(pinned->file(), buffer);
  // A null size or fingerprint in the catalog matches nothing, so such a file counts as edited.
  const bool as_imported = now && original.size &&
                           now->size == static_cast<std::uint64_t>(*original.size) &&
                           now->quick_fp == original.quick_fp;
  if (!now || as_imported) return std::nullopt;
  return EditedOriginal{*now, facts->width, facts->height};
}

catalog::Edited<bool> take_in_edited(sqlite::Connection& db, const CataloguedOriginal& original,
                                     const EditedOriginal& edited) {
  const files::Digest& now = edited.digest;
  // The row and the two sync events are committed together, so neither is stored without the
  // other.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // A crop changes the picture's size, which the grid and the renditions go by.
  const std::int64_t changed =
      TRY(db.execute(R"(
      UPDATE image_meta SET file_size = ?2, quick_fp = ?3, content_hash = ?4,
                            width = coalesce(nullif(?7, 0), width),
                            height = coalesce(nullif(?8, 0), height)
      WHERE image_id = ?1 AND file_size IS ?5 AND nullif(quick_fp, '') IS ?6)",
                     original.id, static_cast<std::int64_t>(now.size), now.quick_fp, now.hash,
                     original.size, original.quick_fp, edited.width, edited.height));
  // The row is gone or no longer as it was read; no event is emitted.
  if (changed != 1) return false;
  namespace sync = catalog::sync;
  TRY(sync::emit_after_edit(db, original.uid, "quick_fp", sync::kinds::set, now.quick_fp));
  TRY(sync::emit_after_edit(db, original.uid, "content_hash", sync::kinds::set, now.hash));
  TRY(transaction.commit());
  return true;
}

}  // namespace vorlen::handoff
