#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/cull_state.h"
#include "catalog/store/edit_error.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::catalog {

EXPORTED_ENUM(PassScope, "PassScopeDto", all, picks_and_maybes);

// Counts are of logical photos.
struct PassProgress {
  std::string pass_uid;
  std::string shoot_uid;
  PassScope scope = PassScope::all;
  CullCounts eligible;  // The pass's photos that are still in the shoot.
  std::uint64_t visited = 0;
  // Neither decided nor visited: what keeps the pass from its end. Kept up to date by visits and
  // decisions, so that the progress and the finish always give the same figure.
  std::uint64_t remaining = 0;
  std::uint64_t new_photos = 0;  // In the shoot and not in the pass; only in a pass over all.
  std::uint64_t no_longer_in_shoot = 0;
  std::uint64_t snapshot_total = 0;
  std::uint64_t passes_before = 0;
  std::optional<std::uint64_t> passes_after;  // Once the pass is finished.

  bool completed() const { return passes_after.has_value(); }
};

struct ShootRevisions {
  std::int64_t membership = 0;
  std::int64_t decision = 0;

  bool operator==(const ShootRevisions&) const = default;
};

// What stands between a pass and its end, in one state of the shoot.
struct FinishPlan {
  bool ready = false;
  std::uint64_t remaining = 0;  // Neither decided nor visited.
  std::optional<ImageId> first_unvisited;
  ShootRevisions revisions;
};

// One walk through the photos that a shoot had when it began. It lives in memory; only its end is
// recorded, and after that nothing changes it.
class PassSession {
 public:
  static Edited<PassSession> start_scoped(sqlite::Connection& db, const std::string& shoot_uid,
                                          PassScope scope);

  const PassProgress& progress() const { return progress_; }

  // A photo outside the pass, or one that does not exist, changes nothing.
  Edited<void> visit(sqlite::Connection& db, ImageId id);
  // Catches up with edits made elsewhere, reading only as much as has changed.
  Edited<void> refresh_if_changed(sqlite::Connection& db);
  // Takes the photos that joined the shoot since into a pass over all.
  Edited<void> include_new(sqlite::Connection& db);
  // The pass's photos that are still in the shoot, ascending.
  Edited<std::vector<ImageId>> visible_ids(sqlite::Connection& db) const;

  // The photos that keep the pass from finishing, undecided and not yet seen, ascending.
  Edited<std::vector<ImageId>> unvisited_ids(sqlite::Connection& db);
  // A pass without photos is never ready.
  Edited<FinishPlan> plan_finish(sqlite::Connection& db);
  // Counts the pass on its shoot and answers whether it is now finished. It is not if the shoot
  // has changed since the plan, or photos are being added to any shoot: plan again.
  Edited<bool> commit_finish(sqlite::Connection& writer, const FinishPlan& plan);

 private:
  struct Photo {
    ImageId id = 0;
    std::optional<ImageId> partner;
    CullState cull = CullState::unflagged;
    std::optional<std::int64_t> capture_ts;
  };
  // The photos that keep the pass from finishing, counted afresh as the finish counts them.
  Edited<std::vector<Photo>> awaited(sqlite::Connection& db);
  // A file of the pass. Pairing can change, so the files are what is remembered.
  struct Member {
    ImageId id = 0;
    std::uint32_t photo = 0;  // Shared by the files of one photo.
    bool visited = false;
  };
  enum class Admit { nothing, everything, picks_and_maybes };

  SqlResult<std::vector<Photo>> shoot_photos(sqlite::Connection& db) const;
  SqlResult<ShootRevisions> revisions(sqlite::Connection& db) const;
  std::vector<std::size_t> members_of(ImageId id, std::optional<ImageId> partner) const;
  bool all_visited(const std::vector<std::size_t>& members) const;
  // Neither decided nor visited.
  bool awaits(const Photo& photo) const;
  Photo* eligible_photo(ImageId id, std::optional<ImageId> partner);

  // These need a read transaction.
  SqlResult<void> recount(sqlite::Connection& db, Admit admit);
  SqlResult<void> refresh_decisions(sqlite::Connection& db);
  void take_in(const std::vector<Photo>& photos, Admit admit);

  PassProgress progress_;
  std::int64_t shoot_id_ = 0;
  std::vector<Member> members_;  // By id; never shrinks.
  std::vector<Photo> eligible_;  // By id.
  ShootRevisions revisions_;
  std::int64_t decision_cursor_ = 0;
};

}  // namespace vorlen::catalog
