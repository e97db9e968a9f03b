#include "import/cataloguing/slots.h"

#include "upgrade/trial.h"

namespace vorlen::import {

ImportResult<Slots> look_up_slots(sqlite::Connection& db, std::int64_t root_id,
                                  std::span<const Candidate> candidates) {
  struct Row {
    std::int64_t id;
    std::string uid;
    bool is_missing;
  };
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(upgrade::require(db, upgrade::TrialFeature::import_into_library_root));

  Slots slots;
  for (const Candidate& candidate : candidates) {
    std::optional<Row> row =
        TRY(db.optional<Row>("SELECT id, uid, missing_since IS NOT NULL FROM images WHERE root_id "
                             "= ?1 AND rel_path = ?2",
                             root_id, candidate.rel));
    if (!row) {
      slots.new_files.push_back(candidate);
      continue;
    }
    if (row->is_missing) {
      TRY(db.execute("UPDATE images SET missing_since = NULL WHERE id = ?1", row->id));
      ++slots.restored;
    }
    slots.existing.push_back({candidate.rel, candidate.key, std::move(row->uid)});
  }
  TRY(transaction.commit());
  return slots;
}

}  // namespace vorlen::import
