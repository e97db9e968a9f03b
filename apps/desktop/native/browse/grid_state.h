#pragma once

#include <array>
#include <mutex>

#include "base/failure.h"
#include "base/guarded.h"
#include "base/json/record.h"
#include "catalog/browse/grid_scan.h"
#include "catalog/browse/kept_layout.h"
#include "files/descriptor.h"
#include "native/browse/catalog_version.h"
#include "native/library/catalog_revision.h"
#include "native/library/writer.h"

namespace vorlen::browse {

NAMED_ENUM(GridErrorCode, no_catalog_open, invalid_grid_request, grid_snapshot_expired,
           grid_capacity_exceeded, grid_query_failed);

struct GridError {
  GridErrorCode code = GridErrorCode::grid_query_failed;
  std::string_view message;

  GridError() = default;
  GridError(GridErrorCode code);
  GridError(const sqlite::Error&) : GridError(GridErrorCode::grid_query_failed) {}
  GridError(library::NoCatalog) : GridError(GridErrorCode::no_catalog_open) {}
};
JSON_RECORD(GridError, code, message);

Failure classify(const GridError& error);

template <class T>
using GridResult = Result<T, GridError>;

// Unflagged, picks, maybes and rejects, as they cross to the interface.
using CountsDto = std::vector<json::Decimal>;
CountsDto counts_dto(const catalog::CullCounts& counts);

struct GridSnapshotDto {
  json::Decimal token;
  // While it stays the same, so do the positions of the photos that are still visible.
  json::Decimal order_key;
  json::Decimal revision;
  json::Decimal count;
  json::Decimal section_count;
  json::Decimal shoot_count;
  CountsDto counts;
};
JSON_RECORD(GridSnapshotDto, token, order_key, revision, count, section_count, shoot_count, counts);

// The one layout of the grid that the interface reads from. Each has a token, and whoever comes
// with an older one is told to prepare the grid again. Its lock is taken inside the catalog's.
class GridState {
 public:
  // The layouts of the whole library are kept for the next run in `kept_folder`, if there is one.
  GridState(library::CatalogState& catalog, const library::CatalogRevision& revision,
            std::optional<Path> kept_folder = std::nullopt)
      : catalog_(catalog), revision_(revision), kept_folder_(std::move(kept_folder)) {}

  // Reuses or refilters the held layout while the catalog is unchanged. A new one is read on a
  // connection of its own, so that edits go on meanwhile.
  GridResult<GridSnapshotDto> prepare(const catalog::GridOrder& order, catalog::CullFilter filter);

  // Reads the layout of `order` ahead of any request, unless one of this catalog is held already,
  // so that the interface's first `prepare` can reuse it. A layout kept by an earlier run that
  // still shows the catalog as it is takes the place of the whole library's rows, which lie across
  // most of its file; one read afresh is kept in its place.
  void read_ahead(const catalog::GridOrder& order);

  // Keeps the held layout of the whole library for the next run, unless it is kept as it stands
  // or no longer shows the catalog at a revision of its own. Needs no catalog, which may be closed.
  void keep();

  // Brings the layout up to date with verdicts that were just written and published, and answers
  // its counts. Nothing if it was already behind; the next `prepare` then reads a new one. The
  // caller holds the catalog's lock.
  std::optional<catalog::CullCounts> apply_cull(sqlite::Connection& writer,
                                                std::uint64_t revision_before,
                                                catalog::ImageIds logical_ids);

  // Looks at the index with this token, which must be of the library's `opening` if that is given.
  template <std::invocable<const catalog::GridIndex&> Look>
  auto with_index(std::uint64_t token, std::optional<std::uint64_t> opening, Look look) const
      -> GridResult<std::invoke_result_t<Look, catalog::GridIndex&>> {
    const auto current = current_.lock();
    const std::optional<Snapshot>& held = current->held;
    if (!held || held->token != token || (opening && opening != held->version.opening)) {
      return fail(GridErrorCode::grid_snapshot_expired);
    }
    return look(held->index);
  }

 private:
  struct Snapshot {
    catalog::GridOrder order;
    catalog::CullFilter filter;
    catalog::GridIndex index;
    CatalogVersion version;  // That the layout shows.
    // How often the catalog had been opened again on its drive by then: commits patched into the
    // layout before a reconnection may never have reached the drive.
    std::uint64_t reconnections = 0;
    // While the index is the whole library's as the catalog's revision in the stamp has it.
    std::optional<catalog::LayoutStamp> stamp;
    std::int64_t shoot_count = 0;
    std::uint64_t token = 0;
    std::uint64_t order_key = 0;

    GridSnapshotDto info() const;
  };

  struct Current {
    std::uint64_t last_token = 0;
    std::optional<Snapshot> held;
    std::optional<catalog::LayoutStamp> kept;  // Of the layout last kept for the next run.
  };

  // Under `prepare_lock_`.
  GridResult<GridSnapshotDto> prepare_alone(const catalog::GridOrder& order,
                                            catalog::CullFilter filter);
  std::optional<GridSnapshotDto> reuse(const CatalogVersion& version, std::uint64_t reconnections,
                                       const catalog::GridOrder& order, catalog::CullFilter filter);
  GridResult<GridSnapshotDto> install(Snapshot snapshot);
  // The layout that an earlier run kept for the catalog named `catalog_name`, if it can be read.
  std::optional<catalog::KeptLayout> read_kept(const std::string& catalog_name,
                                               const catalog::GridOrder& order) const;
  // Installs `kept` if the open catalog is still as it was when the layout was kept.
  bool install_kept(catalog::KeptLayout kept);
  std::optional<Path> kept_path(std::string_view catalog_name) const;

  library::CatalogState& catalog_;
  const library::CatalogRevision& revision_;
  const std::optional<Path> kept_folder_;
  std::mutex prepare_lock_;
  std::mutex keep_lock_;  // Taken before `current_`.
  Guarded<Current> current_;
};

}  // namespace vorlen::browse
