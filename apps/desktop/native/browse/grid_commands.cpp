/*
 * Serves the photo grid by position. catalog_grid_prepare has GridState prepare a layout for a
 * query; the window, index page, resolve and timeline commands then name a layout by its token and
 * are refused if it is not the one held. Those that lock the catalog also pass its opening number
 * to with_index, while the timeline passes none. Rows are read from the database per window, by
 * the ids that the layout gives for those positions. Search windows skip the layout and read the
 * ids that the caller sends.
 */
#include "native/browse/commands.h"
#include "native/browse/grid_photo.h"
#include "native/browse/grid_state.h"
#include "native/library/lifecycle/first_screen.h"
#include "native/telemetry/performance.h"

namespace vorlen::browse {
namespace {

using catalog::GridIndex;
using catalog::ImageId;
using library::CatalogState;
using library::Writer;

constexpr std::size_t max_uid_bytes = 128;
constexpr GridErrorCode invalid_request = GridErrorCode::invalid_grid_request;

struct GridQuery {
  std::optional<std::string> shoot_uid;
  std::optional<std::uint8_t> cull;
  bool hide_rejects = false;
  catalog::GridSort sort = catalog::GridSort::capture;
  bool descending = false;
};
JSON_RECORD(GridQuery, shoot_uid, cull, hide_rejects, sort, descending);

struct GridWindowRequest {
  std::string token;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};
JSON_RECORD(GridWindowRequest, token, offset, limit);

struct GridSectionDto {
  std::string id;
  std::optional<std::string> shoot_uid;
  std::optional<std::string> scene_uid;
  std::optional<std::string> name;
  json::Decimal first;
  json::Decimal count;
  OptionalDecimal from;
  OptionalDecimal to;
};
JSON_RECORD(GridSectionDto, id, shoot_uid, scene_uid, name, first, count, from, to);

// One offset pages both lists: the ids by position, and the sections by their own number.
struct GridIndexPageDto {
  std::vector<json::Decimal> ids;
  std::vector<GridSectionDto> sections;
};
JSON_RECORD(GridIndexPageDto, ids, sections);

struct GridResolveRequest {
  std::string token;
  std::string id;
  std::optional<std::string> old_position;  // To fall back on when the photo has gone.
};
JSON_RECORD(GridResolveRequest, token, id, old_position);

struct GridResolveDto {
  OptionalDecimal id;
  OptionalDecimal position;
  OptionalDecimal canonical_id;
  bool exact = false;
};
JSON_RECORD(GridResolveDto, id, position, canonical_id, exact);

struct GridTimelineRequest {
  std::string token;
  std::uint32_t width = 0;
};
JSON_RECORD(GridTimelineRequest, token, width);

struct GridTimelineDto {
  std::vector<std::uint8_t> bins;
  json::Decimal total;
  CountsDto counts;
};
JSON_RECORD(GridTimelineDto, bins, total, counts);

// The token's number, if it names the held layout.
GridResult<std::uint64_t> current_token(const GridState& grid, std::string_view text) {
  const auto token = text::parse_integer<std::uint64_t>(text);
  if (!token) return fail(invalid_request);
  // The callback ignores the index, since only the check of the token matters. The answer holds
  // for this moment alone: another layout may be prepared right after, so callers hand the token
  // to with_index again before they use any position.
  return grid.with_index(*token, std::nullopt, [&](const GridIndex&) { return *token; });
}

GridResult<std::uint64_t> window_token(const GridState& grid, const GridWindowRequest& request) {
  if (!is_page_size(request.limit)) return fail(invalid_request);
  return current_token(grid, request.token);
}

GridSectionDto section_dto(const catalog::Section& section) {
  return {section.id,    section.shoot_uid, section.scene_uid, section.name,
          section.first, section.count,     section.from,      section.to};
}

// Clamps the old position into the layout: with 40 visible photos, 57 gives position 39 and 12
// stays 12. An absent or unreadable position gives no cell.
std::optional<GridIndex::Cell> cell_near(const GridIndex& index,
                                         const std::optional<std::string>& old_position) {
  const auto wanted = text::parse_integer<std::uint64_t>(old_position.value_or(""));
  // The empty layout has to be ruled out first, as visible_count() - 1 would wrap round to a huge
  // number.
  if (!wanted || index.visible_count() == 0) return std::nullopt;
  const std::size_t position = std::min(*wanted, index.visible_count() - 1);
  return GridIndex::Cell{index.ids_at(position, 1).front(), position};
}

GridResult<std::vector<GridPhotoDto>> read_window(sqlite::Connection& db, catalog::ImageIds ids) {
  // Held until the function returns, so that everything grid_photos reads comes from one state of
  // the database.
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  const std::vector<catalog::GridItem> photos = TRY(catalog::grid_photos(db, ids));
  // A single missing row, say 49 rows for 50 ids, fails the whole window, so the caller does not
  // get a page with a photo silently left out.
  if (photos.size() < ids.size()) return fail(GridErrorCode::grid_snapshot_expired);
  return converted(photos, photo_dto);
}

GridResult<GridSnapshotDto> catalog_grid_prepare(GridState& grid, const GridQuery& query) {
  if (!is_cull_number(query.cull) || query.shoot_uid.value_or("").size() > max_uid_bytes) {
    return fail(invalid_request);
  }
  return grid.prepare({query.shoot_uid, query.sort, query.descending},
                      {cull_of(query.cull), query.hide_rejects});
}

GridResult<std::vector<GridPhotoDto>> catalog_grid_window(CatalogState& catalog, GridState& grid,
                                                          library::FirstScreen& first_screen,
                                                          const GridWindowRequest& request) {
  // Taken before the token check and the lock, so the reported stage includes the wait for the
  // writer.
  const Instant began = system_clock().now();
  const std::uint64_t token = TRY(window_token(grid, request));
  const auto writer = TRY(Writer::lock(catalog));
  // Looks the token up a second time, because the layout may have been replaced while this call
  // waited for the lock.
  const auto ids = TRY(grid.with_index(token, writer.opening(), [&](const GridIndex& index) {
    return index.ids_at(request.offset, request.limit);
  }));
  std::vector<GridPhotoDto> photos = TRY(read_window(*writer, ids));
  // A layout prepared meanwhile has other positions, and these rows must not be mixed into it.
  TRY(current_token(grid, request.token));
  // Reached only when the page is about to be returned; a refused or expired window counts neither
  // as a startup stage nor as served.
  telemetry::performance::startup_stage(telemetry::StartupStage::first_page, began);
  first_screen.served();
  return photos;
}

// Only ids that are written as the catalog writes them.
GridResult<std::vector<ImageId>> search_window_ids(const std::vector<std::string>& texts) {
  if (texts.size() > max_page_size) return fail(invalid_request);
  std::vector<ImageId> ids;
  for (const std::string& text : texts) {
    const std::optional<ImageId> id = positive_id(text);
    // Turning the number back into text catches other spellings: 007 would come back as 7 and is
    // refused.
    if (!id || std::to_string(*id) != text) return fail(invalid_request);
    ids.push_back(*id);
  }
  return ids;
}

// The rows of search results. No layout is involved, and no newer search interrupts it.
GridResult<std::vector<GridPhotoDto>> catalog_search_grid_window(
    CatalogState& catalog, const std::vector<std::string>& texts) {
  const std::vector<ImageId> ids = TRY(search_window_ids(texts));
  const auto writer = TRY(Writer::lock(catalog));
  return read_window(*writer, ids);
}

GridResult<GridIndexPageDto> catalog_grid_index_page(CatalogState& catalog, GridState& grid,
                                                     const GridWindowRequest& request) {
  const std::uint64_t token = TRY(window_token(grid, request));
  // The writer is a temporary, needed only to read the opening number; the paging itself works on
  // the index and reads no rows.
  const std::uint64_t opening = TRY(Writer::lock(catalog)).opening();
  return grid.with_index(token, opening, [&](const GridIndex& index) {
    // With offset 200 and limit 100, the ids start at position 200 and the sections at section
    // 200, so the sections on a page are not the ones its photos belong to.
    return GridIndexPageDto{
        decimals(index.ids_at(request.offset, request.limit)),
        converted(index.visible_sections_page(request.offset, request.limit), section_dto)};
  });
}

GridResult<GridResolveDto> catalog_grid_resolve(CatalogState& catalog, GridState& grid,
                                                const GridResolveRequest& request) {
  const std::optional<ImageId> id = positive_id(request.id);
  if (!id) return fail(invalid_request);
  const std::uint64_t token = TRY(current_token(grid, request.token));
  const auto writer = TRY(Writer::lock(catalog));
  const std::optional<ImageId> owner = catalog::owner_of(*writer, *id).value_or(std::nullopt);
  return grid.with_index(token, writer.opening(), [&](const GridIndex& index) {
    auto cell = owner ? index.reconcile(*owner) : std::nullopt;
    // Settled before the fallback, so a neighbouring photo is never reported as exact. If photo 12
    // is asked for and the cell found shows its owner 10, then id and canonical_id are both 10 and
    // exact is false.
    const bool exact = cell && cell->id == id;
    if (!cell) cell = cell_near(index, request.old_position);
    // Having no cell is an answer and not an error: id and position stay empty, and the owner is
    // still sent if there is one.
    if (!cell) return GridResolveDto{.canonical_id = owner};
    return GridResolveDto{cell->id, cell->position, owner, exact};
  });
}

GridResult<GridTimelineDto> catalog_grid_timeline(GridState& grid,
                                                  const GridTimelineRequest& request) {
  const std::uint64_t token = TRY(current_token(grid, request.token));
  // Bins and counts come from the held index alone, so the catalog is not locked and no opening is
  // passed.
  return grid.with_index(token, std::nullopt, [&](const GridIndex& index) {
    const catalog::Timeline timeline = index.timeline(request.width);
    return GridTimelineDto{converted(timeline.bins, std::to_underlying<catalog::TimelineBin>),
                           timeline.counts.total(), counts_dto(timeline.counts)};
  });
}

}  // namespace

// The commands are registered as async, so a prepare can replace the layout between two steps of
// another command; the repeated token checks above depend on that.
void add_grid_commands(bridge::CommandTable& table) {
  COMMAND(table, async, catalog_grid_prepare, "query");
  COMMAND(table, async, catalog_grid_window, "request");
  COMMAND(table, async, catalog_search_grid_window, "ids");
  table.document(
      "catalog_search_grid_window",
      "The grid rows of a window of search results, read by id like `catalog_grid_window`. It "
      "reads no search state, so a newer search cannot interrupt it; an id that is gone answers "
      "the expired-snapshot error, and the search is run again.");
  COMMAND(table, async, catalog_grid_index_page, "request");
  COMMAND(table, async, catalog_grid_resolve, "request");
  COMMAND(table, async, catalog_grid_timeline, "request");
}

}  // namespace vorlen::browse
