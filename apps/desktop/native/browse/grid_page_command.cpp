/*
 * Pages through the library grid straight from the catalog, with no prepared layout and nothing
 * remembered between calls. A request carries filters, a page size and the cursor of the page
 * before; they are turned into catalog types, and one call to grid_page fetches the rows. The
 * cursor holds only a capture time and an id, so the caller has to repeat the filters for each
 * page.
 */
#include "catalog/browse/photos.h"
#include "native/browse/commands.h"
#include "native/browse/wire.h"
#include "native/library/writer.h"

namespace vorlen::browse {
namespace {

struct GridPageRequest {
  std::uint32_t limit = 0;
  std::optional<KeysetCursorDto> after;
  std::optional<std::string> root_id;
  std::optional<std::string> shoot_uid;
  std::optional<std::uint8_t> cull;
  bool include_missing = false;
};
JSON_RECORD(GridPageRequest, limit, after, root_id, shoot_uid, cull, include_missing);

struct GridMemberDto {
  json::Decimal id;
  std::string uid;
  std::string filename;
  std::string file_type;
  std::uint8_t cull = 0;
  bool missing = false;
};
JSON_RECORD(GridMemberDto, id, uid, filename, file_type, cull, missing);

struct GridItemDto {
  json::Decimal logical_id;
  GridMemberDto primary;
  std::optional<GridMemberDto> secondary;
  OptionalDecimal capture_ts;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool pairing_warning = false;
};
JSON_RECORD(GridItemDto, logical_id, primary, secondary, capture_ts, width, height,
            pairing_warning);

struct GridPageDto {
  std::vector<GridItemDto> items;
  std::optional<KeysetCursorDto> next_cursor;  // None on the last page.
};
JSON_RECORD(GridPageDto, items, next_cursor);

BoundaryResult<catalog::ImageKey> key_of(const KeysetCursorDto& cursor) {
  const auto captured = text::parse_integer<std::int64_t>(cursor.capture_ts.value_or(""));
  const auto id = text::parse_integer<catalog::ImageId>(cursor.id);
  // A cursor without capture_ts is valid and gives a key with no time, but a time that is present
  // and unreadable is refused: no time with id 42 passes, while 12x with id 42 does not.
  if (!id || (cursor.capture_ts && !captured)) return fail(ImportErrorCode::invalid_cursor);
  return catalog::ImageKey{captured, *id};
}

BoundaryResult<catalog::GridFilter> filter_of(const GridPageRequest& request) {
  if (!is_cull_number(request.cull)) return fail(ImportErrorCode::invalid_import_request);
  const auto root_id = positive_id(request.root_id.value_or(""));
  // Without this check an unreadable root_id would look the same as none, and the page would no
  // longer be limited to one root.
  if (request.root_id && !root_id) return fail(ImportErrorCode::invalid_root_id);
  return catalog::GridFilter{root_id, cull_of(request.cull), request.shoot_uid,
                             request.include_missing};
}

GridMemberDto member_dto(const catalog::GridMember& file) {
  return {file.id, file.uid, file.filename, file.file_type, cull_number(file.cull), file.missing};
}

// A size that does not fit in 32 unsigned bits becomes none; a plain cast would wrap and turn
// 4294967296 into 0.
std::optional<std::uint32_t> pixels(std::optional<std::int64_t> stored) {
  if (!stored || !std::in_range<std::uint32_t>(*stored)) return std::nullopt;
  return static_cast<std::uint32_t>(*stored);
}

GridItemDto item_dto(const catalog::GridItem& item) {
  return {item.logical_id,
          member_dto(item.primary),
          item.secondary ? std::optional(member_dto(*item.secondary)) : std::nullopt,
          item.capture_ts,
          pixels(item.width),
          pixels(item.height),
          item.pairing_warning};
}

BoundaryResult<GridPageDto> catalog_grid_page(library::CatalogState& catalog,
                                              const GridPageRequest& request) {
  const auto writer = TRY(library::Writer::lock(catalog));
  if (!is_page_size(request.limit)) return fail(ImportErrorCode::page_size_out_of_range);
  std::optional<catalog::ImageKey> after;
  if (request.after) after = TRY(key_of(*request.after));
  const catalog::GridFilter filter = TRY(filter_of(request));

  // One more than was asked for tells whether another page follows.
  auto items = TRY(catalog::grid_page(*writer, filter, after, request.limit + 1));
  // With a limit of 100, 101 rows are asked for. Getting 100 or fewer means that this is the last
  // page, sent without a cursor even when it is full.
  if (items.size() <= request.limit) return GridPageDto{converted(items, item_dto)};
  // The extra row goes before the cursor is made. A cursor at that row would start the next page
  // after it, and the photo would appear on neither page.
  items.pop_back();
  return GridPageDto{converted(items, item_dto),
                     cursor_at(items.back().capture_ts, items.back().logical_id)};
}

}  // namespace

void add_grid_page_command(bridge::CommandTable& table) {
  COMMAND(table, sync, catalog_grid_page, "request");
  table.document(
      "catalog_grid_page",
      "A page of the library grid, newest first, with one item for a RAW and JPEG pair.");
}

}  // namespace vorlen::browse
