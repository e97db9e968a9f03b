#pragma once

#include <functional>
#include <vector>

#include "base/bytes.h"
#include "catalog/edits/selection.h"

namespace vorlen::catalog {

// Photos taken out of the catalog, with what it takes to put every row back. Their originals stay
// where they are. A removal of more photos than one call takes is made of several parts, and goes
// and comes back whole. All calls need the same connection.
class Removal {
 public:
  // For all parts together.
  static constexpr std::size_t max_changeset_bytes = 64 << 20;

  // Removes nothing if the record of it would be longer than `max_bytes`.
  static Edited<Removal> perform(sqlite::Connection& db, ImageIds selection,
                                 std::size_t max_bytes = max_changeset_bytes);
  // Removes more photos as part of this removal, which must be the latest write to the catalog
  // (`revision_conflict` if it is not). On failure the removal is as it was.
  Edited<void> extend(sqlite::Connection& db, ImageIds selection,
                      std::size_t max_bytes = max_changeset_bytes);

  // `revision_conflict` if anything was written to the catalog since the last step, or if the
  // record no longer fits it; the step can then never be taken. Any other failure may pass.
  Edited<void> undo(sqlite::Connection& db);
  Edited<void> redo(sqlite::Connection& db);

  // The writes since the connection's `total_changes` was `changes_before` only regrouped bursts,
  // which a removal itself calls for. They do not count, but photos then come back ungrouped.
  void note_regrouping(const sqlite::Connection& db, std::int64_t changes_before);
  // The writes since then only kept the library's own records, which no photo's rows hold. They
  // do not count either.
  void note_upkeep(const sqlite::Connection& db, std::int64_t changes_before);

  const std::vector<ImageId>& owner_ids() const { return owner_ids_; }
  // Every file of every part.
  std::vector<ImageRef> all_files() const;
  // Of the latest part.
  std::span<const ImageId> last_owner_ids() const { return parts_.back().owner_ids; }

 private:
  // Equal stamps mean that nothing was written in between, by any connection.
  struct ChangeStamp {
    std::int64_t own_changes = 0;
    std::int64_t data_version = 0;

    bool operator==(const ChangeStamp&) const = default;
  };

  struct ShootRevision {
    std::int64_t shoot_id = 0;
    std::int64_t membership = 0;
    std::int64_t decision = 0;
    std::int64_t photos = 0;

    auto operator<=>(const ShootRevision&) const = default;
  };
  using ShootRevisions = std::vector<ShootRevision>;

  // One call's worth of photos.
  struct Part {
    std::vector<ImageId> owner_ids;
    std::vector<ImageRef> files;
    Bytes changeset;
    ShootRevisions revisions_before;  // Of the shoots that this part touched.
    ShootRevisions revisions_after;
  };

  static SqlResult<ChangeStamp> change_stamp(sqlite::Connection& db);
  static SqlResult<ShootRevisions> shoot_revisions(sqlite::Connection& db);
  static Edited<Part> remove_in(sqlite::Connection& db, ImageIds selection, std::size_t max_bytes);

  Edited<sqlite::Transaction> begin_if_unchanged(sqlite::Connection& db) const;
  // Runs `step` in a transaction of its own, begun only if nothing was written since the last
  // step; `step` commits it. One that fails leaves the removal as it was, to be tried again.
  Edited<void> as_step(sqlite::Connection& db,
                       const std::function<Edited<void>(sqlite::Transaction)>& step);
  Edited<void> commit(sqlite::Connection& db, sqlite::Transaction transaction,
                      const ShootRevisions& revisions);
  void add(Part part);
  std::size_t recorded_bytes() const;

  std::vector<ImageId> owner_ids_;
  std::vector<Part> parts_;  // In the order they were removed.
  ChangeStamp stamp_;
  std::string_view outdated_table_;  // Whose rows in the changeset no longer fit.
};

}  // namespace vorlen::catalog
