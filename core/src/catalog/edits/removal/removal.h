#pragma once

#include <vector>

#include "base/bytes.h"
#include "catalog/edits/selection.h"

namespace vorlen::catalog {

// Photos taken out of the catalog, with what it takes to put every row back. Their originals stay
// where they are. All calls need the same connection.
class Removal {
 public:
  static constexpr std::size_t max_changeset_bytes = 64 << 20;

  // Removes nothing if the record of it would be longer than `max_bytes`.
  static Edited<Removal> perform(sqlite::Connection& db, ImageIds selection,
                                 std::size_t max_bytes = max_changeset_bytes);

  // `revision_conflict` if anything was written to the catalog since the last step.
  Edited<void> undo(sqlite::Connection& db);
  Edited<void> redo(sqlite::Connection& db);

  // The writes since the connection's `total_changes` was `changes_before` only regrouped bursts,
  // which a removal itself calls for. They do not count, but photos then come back ungrouped.
  void note_regrouping(const sqlite::Connection& db, std::int64_t changes_before);
  // The writes since then only kept the library's own records, which no photo's rows hold. They
  // do not count either.
  void note_upkeep(const sqlite::Connection& db, std::int64_t changes_before);

  const std::vector<ImageId>& owner_ids() const { return owner_ids_; }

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

    auto operator<=>(const ShootRevision&) const = default;
  };
  using ShootRevisions = std::vector<ShootRevision>;

  static SqlResult<ChangeStamp> change_stamp(sqlite::Connection& db);
  static SqlResult<ShootRevisions> shoot_revisions(sqlite::Connection& db);

  Edited<sqlite::Transaction> begin_if_unchanged(sqlite::Connection& db) const;
  Edited<void> commit(sqlite::Connection& db, sqlite::Transaction transaction,
                      const ShootRevisions& revisions);

  std::vector<ImageId> owner_ids_;
  std::vector<ImageRef> files_;
  Bytes changeset_;
  ShootRevisions revisions_before_;  // Of the shoots that the removal touched.
  ShootRevisions revisions_after_;
  ChangeStamp stamp_;
  std::string_view outdated_table_;  // Whose rows in the changeset no longer fit.
};

}  // namespace vorlen::catalog
