#include "native/browse/scheme/photo_lookup.h"

#include "catalog/store/image_source.h"
#include "files/drive.h"

namespace vorlen::scheme {
namespace {

using library::CatalogState;

// Nothing without an open catalog, or when the query fails or finds no row.
template <class Row, class Key>
std::optional<Row> ask(CatalogState& catalog, std::string_view sql, const Key& key) {
  const auto writer = catalog.lock();
  if (!*writer) return std::nullopt;
  return (*writer)->one<Row>(sql, key).ok();
}

Refusal catalog_error(const catalog::QueryError& error) {
  return {500, error.is_database ? "catalog_sqlite" : "unsafe_rel_path", "catalog error"};
}

}  // namespace

Result<PhotoSource, Refusal> lookup_record(CatalogState& catalog, std::int64_t image_id) {
  const auto writer = catalog.lock();
  if (!*writer) return fail(Refusal{503, "no_catalog", "no catalog is open"});
  const std::optional<catalog::ImageLocation> location =
      TRY(catalog::image_location(**writer, image_id).map_error(catalog_error));
  if (!location) return fail(Refusal{404, "not_found", "no image with that id"});
  const catalog::ImageSource& source = location->source;
  // Asked first, so that a root that opens in between is found open, not out of reach.
  return PhotoSource{.uid = source.uid,
                     .relative_path = source.relative_path,
                     .root_opening = catalog.waits_on_drive(source.root_id),
                     .set_aside = source.set_aside,
                     .root_id = source.root_id,
                     .root_path = location->root_path,
                     .roots = catalog.roots().bound_to_current()};
}

// Without the catalog held, and only as the library's that was read, never another's of the same
// number.
bool find_root(PhotoSource& photo, files::LibraryRoots::Reopened reopened) {
  const files::SourceResult<files::RootHandle> found =
      photo.roots->get_or_open(photo.root_id, std::move(reopened));
  const bool not_answering =
      !found && found.error().kind == files::SourceGuardError::Kind::root_not_answering;
  photo.root = found.value_or(nullptr);
  photo.root_opening = (photo.root_opening || not_answering) && !photo.root;
  // A folder that the library could not open is out of reach unless its drive does not answer,
  // which the drive knows without being asked.
  photo.drive_silent = !photo.root && !photo.root_opening && !photo.root_path.empty() &&
                       !files::drives().of(Path(photo.root_path))->is_answering();
  return not_answering;
}

Result<PhotoSource, Refusal> lookup_source(CatalogState& catalog, std::int64_t image_id) {
  PhotoSource photo = TRY(lookup_record(catalog, image_id));
  (void)find_root(photo);
  return photo;
}

Result<PhotoSource, Refusal> lookup(CatalogState& catalog, std::int64_t image_id) {
  PhotoSource source = TRY(lookup_source(catalog, image_id));
  if (!source.root) return fail(source.root_refusal());
  return source;
}

std::optional<bool> source_is_raw(CatalogState& catalog, std::int64_t image_id) {
  return ask<bool>(catalog, "SELECT file_type = 'raw' FROM images WHERE id = ?1", image_id);
}

std::optional<preview::Size> catalog_size(CatalogState& catalog, std::int64_t image_id) {
  return ask<preview::Size>(catalog, "SELECT width, height FROM image_meta WHERE image_id = ?1",
                            image_id);
}

bool is_catalogued(CatalogState& catalog, std::string_view uid) {
  return ask<bool>(catalog, "SELECT EXISTS(SELECT 1 FROM images WHERE uid = ?1)", uid)
      .value_or(false);
}

}  // namespace vorlen::scheme
