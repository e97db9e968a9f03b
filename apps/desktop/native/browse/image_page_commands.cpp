/*
 * Bridge commands that list the catalog's images a page at a time, count them by cull decision and
 * give the path of a preview. The three page commands differ only in the filter and cursor they
 * pass to one shared reader, which refuses a bad limit or cursor before it turns to the catalog.
 * Queries run inside `with_writer`, which is handed the `no_catalog` error to fail with. The last
 * row of a page becomes the cursor that the interface sends back to get the next one.
 */
#include "catalog/browse/image_pages.h"
#include "native/browse/commands.h"
#include "native/browse/wire.h"
#include "native/library/catalog_state.h"
#include "native/library/ipc_error.h"

namespace vorlen::browse {
namespace {

using catalog::CullState;
using ipc::IpcErrorDto;
using ipc::IpcResult;
using library::CatalogState;

NAMED_ENUM(PreviewSizeDto, thumb, full);

struct ImageRowDto {
  // Crosses as decimal text, so that an id above 2^53 keeps all its digits in a page's script.
  json::Decimal id;
  std::string uid;
  std::string filename;
  OptionalDecimal capture_ts;
  CullState cull_effective = CullState::unflagged;
};
JSON_RECORD(ImageRowDto, id, uid, filename, capture_ts, cull_effective);

struct ImagePageDto {
  std::vector<ImageRowDto> rows;
  std::optional<KeysetCursorDto> next_cursor;  // None only after an empty page.
};
JSON_RECORD(ImagePageDto, rows, next_cursor);

// A cursor comes back as text, so either part can fail to parse, and that error is returned before
// any query. A cursor without a capture time leaves the key's own at its default.
IpcResult<catalog::ImageKey> key_of(const KeysetCursorDto& cursor) {
  catalog::ImageKey key;
  if (cursor.capture_ts) key.capture_ts = TRY(ipc::parse_timestamp(*cursor.capture_ts));
  key.id = TRY(ipc::parse_id(cursor.id));
  return key;
}

ImageRowDto row_dto(const catalog::ImageRow& row) {
  return {row.id, row.uid, row.filename, row.capture_ts, row.cull_effective};
}

// Without `cull` the whole library is read, and without `cursor` the reading starts at the newest
// photo.
IpcResult<ImagePageDto> read_page(CatalogState& catalog, std::optional<CullState> cull,
                                  const std::optional<KeysetCursorDto>& cursor,
                                  std::uint32_t limit) {
  // Checked before the catalog is taken, so a bad limit gives the same error whether or not a
  // library is open.
  if (!is_page_size(limit)) return fail(IpcErrorDto::page_size(1, max_page_size));
  std::optional<catalog::ImageKey> after;
  if (cursor) after = TRY(key_of(*cursor));
  return catalog.with_writer(
      IpcErrorDto::no_catalog(), [&](sqlite::Connection& db) -> IpcResult<ImagePageDto> {
        const std::vector<catalog::ImageRow> rows =
            TRY(catalog::image_page(db, cull, after, limit));
        // An empty page has no last row to make a cursor from, and `back()` on an empty vector is
        // undefined.
        if (rows.empty()) return ImagePageDto();
        // A short page still gets a cursor. Five photos read with a limit of 2 come as pages of 2,
        // 2 and 1, and a fourth request, which finds nothing and gives no cursor, ends the list.
        return ImagePageDto{converted(rows, row_dto),
                            cursor_at(rows.back().capture_ts, rows.back().id)};
      });
}

IpcResult<ImagePageDto> catalog_first_page(CatalogState& catalog, std::uint32_t limit) {
  return read_page(catalog, std::nullopt, std::nullopt, limit);
}

IpcResult<ImagePageDto> catalog_next_page(CatalogState& catalog, const KeysetCursorDto& after,
                                          std::uint32_t limit) {
  return read_page(catalog, std::nullopt, after, limit);
}

IpcResult<ImagePageDto> catalog_filter_by_cull(CatalogState& catalog, CullState cull,
                                               const std::optional<KeysetCursorDto>& after,
                                               std::uint32_t limit) {
  return read_page(catalog, cull, after, limit);
}

IpcResult<json::Decimal> catalog_count_by_cull(CatalogState& catalog, CullState cull) {
  return catalog.with_writer(IpcErrorDto::no_catalog(),
                             [&](sqlite::Connection& db) -> IpcResult<json::Decimal> {
                               return json::Decimal(TRY(catalog::count_by_cull(db, cull)));
                             });
}

IpcResult<std::string> catalog_preview_path(CatalogState& catalog, const std::string& image_id,
                                            PreviewSizeDto size) {
  const catalog::ImageId id = TRY(ipc::parse_id(image_id));
  return catalog.with_writer(
      IpcErrorDto::no_catalog(), [&](sqlite::Connection& db) -> IpcResult<std::string> {
        // A photo set aside has its kept previews served, so it needs no file here.
        const auto source = TRY(catalog::image_source(db, id));
        // An id can be well formed and still name no photo; that is an error here, not an empty
        // path.
        if (!source) return fail(catalog::QueryError("no image has the id " + std::to_string(id)));
        // Read on the same connection as the source above, whose row is known to exist by now.
        const std::int64_t revision =
            TRY(db.one<std::int64_t>("SELECT preview_revision FROM images WHERE id = ?1", id));
        return preview_path(id, source->uid, name_of(size), revision);
      });
}

}  // namespace

void add_image_page_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, catalog_first_page, "limit");
  table.document("catalog_first_page", "The first page of the whole library, newest first.");
  COMMAND(table, sync, catalog_next_page, "after", "limit");
  table.document("catalog_next_page", "The page after `after`, newest first.");
  // The quoted names are the argument keys that the interface sends, in the order of the
  // parameters after the catalog, so `cullEffective` fills `cull`. Changing the order of one means
  // changing the other.
  COMMAND(table, sync, catalog_filter_by_cull, "cullEffective", "after", "limit");
  table.document("catalog_filter_by_cull",
                 "A page of the photos with one cull decision, newest first; without `after`, the "
                 "first page.");
  COMMAND(table, sync, catalog_count_by_cull, "cullEffective");
  table.document("catalog_count_by_cull",
                 "How many photos have one cull decision, as a decimal string.");
  COMMAND(table, sync, catalog_preview_path, "imageId", "size");
  table.document("catalog_preview_path",
                 "The path of one photo's preview at a size on the application's own scheme, not a "
                 "full URL. The interface never builds this path itself.");
}

}  // namespace vorlen::browse
