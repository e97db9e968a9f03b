/*
 * Tracks one walk through a shoot's photos in memory and counts it on the shoot at the end.
 * `members_` remembers the files and which were visited; `eligible_` and the counts are derived
 * from it and the catalog. `recount` rebuilds them in full, while `visit` and `refresh_decisions`
 * adjust them in place. Finishing takes two calls: `plan_finish` notes the shoot's revisions, and
 * `commit_finish` records the pass only if they still hold.
 */
#include "catalog/edits/pass.h"

#include <algorithm>

#include "base/uuid.h"
#include "catalog/edits/shoots.h"

namespace vorlen::catalog {
namespace {

// SQLite keeps the last AUTOINCREMENT key in `sqlite_sequence` even after the rows are deleted, so
// emptying the change table does not set the cursor back. A table without an entry gives 0.
SqlResult<std::int64_t> decision_cursor(sqlite::Connection& db) {
  return db.one<std::int64_t>(
      "SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'pass_decision_changes'), 0)");
}

SqlResult<std::uint64_t> passes_of(sqlite::Connection& db, std::int64_t shoot_id) {
  // With two arguments `max` is a scalar function; it lifts a negative count to 0 before it is
  // read as unsigned.
  return db.one<std::uint64_t>("SELECT max(cull_passes, 0) FROM shoots WHERE id = ?1", shoot_id);
}

// The position of the element with this id in a vector that is sorted by id.
template <class T>
std::optional<std::size_t> position_of(const std::vector<T>& sorted, ImageId id) {
  // In 3, 7, 9 a search for 8 stops at 9, so the id has to be compared before the position is
  // used.
  const auto found = std::ranges::lower_bound(sorted, id, {}, &T::id);
  if (found == sorted.end() || found->id != id) return std::nullopt;
  return found - sorted.begin();
}

}  // namespace

Edited<PassSession> PassSession::start_scoped(sqlite::Connection& db, const std::string& shoot_uid,
                                              PassScope scope) {
  // Held until the return, so that the pass count, revisions and photos all come from one state of
  // the catalog.
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  PassSession pass;
  pass.shoot_id_ = TRY(shoot_row_id(db, shoot_uid));
  pass.progress_ = {new_uid(), shoot_uid, scope};
  pass.progress_.passes_before = TRY(passes_of(db, pass.shoot_id_));
  TRY(pass.recount(db, scope == PassScope::all ? Admit::everything : Admit::picks_and_maybes));
  return pass;
}

Edited<void> PassSession::visit(sqlite::Connection& db, ImageId id) {
  static const std::string sql = logical_sql("SELECT p.id {owner_join} WHERE i.id = ?1");
  if (progress_.completed()) return {};
  // The outer optional is empty if the photo does not exist, the inner one if it has no partner.
  const auto partner = TRY(db.optional<std::optional<ImageId>>(sql, id));
  if (!partner) return {};
  const std::vector<std::size_t> members = members_of(id, *partner);
  // Also true for an empty list, so a photo outside the pass leaves here as well.
  if (all_visited(members)) return {};
  const Photo* photo = eligible_photo(id, *partner);
  // Taken before the flags are set, to tell whether this visit is what settles the photo. An
  // unflagged one lowers `remaining`; one already picked only raises `visited`.
  const bool awaited = photo && awaits(*photo);
  for (const std::size_t member : members) members_[member].visited = true;
  ++progress_.visited;
  if (awaited && !awaits(*photo)) --progress_.remaining;
  return {};
}

Edited<void> PassSession::refresh_if_changed(sqlite::Connection& db) {
  if (progress_.completed()) return {};
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  const ShootRevisions now = TRY(revisions(db));
  // A full recount reads the decisions too, so the cheaper refresh is needed only when the
  // membership stayed the same. Photos that joined are counted as new but not taken in.
  if (now.membership != revisions_.membership) {
    TRY(recount(db, Admit::nothing));
  } else if (now.decision != revisions_.decision) {
    TRY(refresh_decisions(db));
  }
  revisions_ = now;
  return {};
}

Edited<void> PassSession::include_new(sqlite::Connection& db) {
  if (progress_.completed() || progress_.scope != PassScope::all) return {};
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  TRY(recount(db, Admit::everything));
  return {};
}

Edited<std::vector<ImageId>> PassSession::visible_ids(sqlite::Connection& db) const {
  std::vector<ImageId> ids;
  const std::vector<Photo> photos = TRY(shoot_photos(db));
  for (const Photo& photo : photos) {
    if (!members_of(photo.id, photo.partner).empty()) ids.push_back(photo.id);
  }
  return ids;
}

Edited<std::vector<PassSession::Photo>> PassSession::awaited(sqlite::Connection& db) {
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  // Recounting first also sets `revisions_` to the state that the list comes from, which
  // `plan_finish` then hands out.
  TRY(recount(db, Admit::nothing));
  std::vector<Photo> remaining = eligible_;
  std::erase_if(remaining, [&](const Photo& photo) { return !awaits(photo); });
  return remaining;
}

Edited<std::vector<ImageId>> PassSession::unvisited_ids(sqlite::Connection& db) {
  if (progress_.completed()) return std::vector<ImageId>();
  std::vector<ImageId> ids;
  for (const Photo& photo : TRY(awaited(db))) ids.push_back(photo.id);
  std::ranges::sort(ids);
  return ids;
}

Edited<FinishPlan> PassSession::plan_finish(sqlite::Connection& db) {
  if (progress_.completed()) return FinishPlan{.ready = true};
  const std::vector<Photo> remaining = TRY(awaited(db));
  // Nothing remaining is not enough: if all the pass's photos have left the shoot, it is not ready
  // either.
  if (remaining.empty()) return FinishPlan{!eligible_.empty(), 0, std::nullopt, revisions_};
  // False sorts before true, so photos with a capture time come first. Among id 5 at 200, id 9 at
  // 100 and id 2 without a time, id 9 is chosen.
  const Photo first = std::ranges::min(remaining, {}, [](const Photo& photo) {
    return std::tuple(!photo.capture_ts, photo.capture_ts, photo.id);
  });
  return FinishPlan{false, remaining.size(), first.id, revisions_};
}

Edited<bool> PassSession::commit_finish(sqlite::Connection& writer, const FinishPlan& plan) {
  if (progress_.completed() || !plan.ready) return progress_.completed();
  using Passes = std::optional<std::uint64_t>;
  // Setting this value is what completes the pass. An empty result leaves it open, and the caller
  // gets false.
  progress_.passes_after =
      TRY(run_edit(writer, TrialFeature::cull, [&](LibraryMode) -> Edited<Passes> {
        // The marks are checked as well because a batch raises the revision only on entering a
        // shoot; files added later in it would not show in the comparison. Checking inside the
        // edit leaves no gap before the pass is recorded.
        if (TRY(writer.one<bool>("SELECT EXISTS (SELECT 1 FROM shoot_membership_batch)")) ||
            TRY(revisions(writer)) != plan.revisions) {
          return Passes();
        }
        // The shoot counts the walks through all of its photos; one over its keepers leaves most
        // of them unseen, and the shoot is not culled by it, but the user did cull.
        const PassReach reach =
            progress_.scope == PassScope::all ? PassReach::whole_shoot : PassReach::keepers;
        TRY(record_cull_pass_in(writer, progress_.shoot_uid, progress_.pass_uid, reach));
        return Passes(TRY(passes_of(writer, shoot_id_)));
      }));
  return progress_.completed();
}

SqlResult<std::vector<PassSession::Photo>> PassSession::shoot_photos(sqlite::Connection& db) const {
  // The order by id matters: `recount` fills `eligible_` in this order, and `position_of` searches
  // it by halves.
  static const std::string sql = logical_sql(R"(
      SELECT i.id, p.id, i.cull_effective, i.capture_ts {owner_join}
      WHERE {in_shoot} AND {is_owner} ORDER BY i.id)");
  return db.all<Photo>(sql, shoot_id_);
}

SqlResult<ShootRevisions> PassSession::revisions(sqlite::Connection& db) const {
  // By uid, since the id of a shoot that was removed can be given to another.
  return db.one<ShootRevisions>("SELECT membership_rev, decision_rev FROM shoots WHERE uid = ?1",
                                progress_.shoot_uid);
}

// Gives positions, not ids, and `take_in` can shift them, so they must not be kept across it. Both
// files are looked up because either may be the one remembered.
std::vector<std::size_t> PassSession::members_of(ImageId id, std::optional<ImageId> partner) const {
  std::vector<std::size_t> found;
  for (const std::optional<ImageId>& file : {std::optional(id), partner}) {
    if (const auto member = file ? position_of(members_, *file) : std::nullopt) {
      found.push_back(*member);
    }
  }
  return found;
}

bool PassSession::all_visited(const std::vector<std::size_t>& members) const {
  return std::ranges::all_of(members, [&](std::size_t member) { return members_[member].visited; });
}

bool PassSession::awaits(const Photo& photo) const {
  // One unvisited file is enough to keep an unflagged photo waiting, as when a visited file gains
  // a partner that was in the pass but not seen.
  return photo.cull == CullState::unflagged && !all_visited(members_of(photo.id, photo.partner));
}

// Either file of a photo can be the one that is shown.
PassSession::Photo* PassSession::eligible_photo(ImageId id, std::optional<ImageId> partner) {
  for (const std::optional<ImageId>& file : {std::optional(id), partner}) {
    if (const auto position = file ? position_of(eligible_, *file) : std::nullopt) {
      return &eligible_[*position];
    }
  }
  return nullptr;
}

SqlResult<void> PassSession::recount(sqlite::Connection& db, Admit admit) {
  // All reads come before the counts are touched, so a failed one leaves the progress as it was.
  const ShootRevisions now = TRY(revisions(db));
  const std::vector<Photo> photos = TRY(shoot_photos(db));
  decision_cursor_ = TRY(decision_cursor(db));
  revisions_ = now;
  if (admit != Admit::nothing) take_in(photos, admit);

  eligible_.clear();
  progress_.eligible = {};
  progress_.visited = 0;
  progress_.remaining = 0;
  // Indexed by the number that a photo got on joining the pass. If the files found cover 0, 1 and
  // 3 of 4 numbers, one photo is no longer in the shoot.
  std::vector<bool> present(progress_.snapshot_total);
  for (const Photo& photo : photos) {
    const std::vector<std::size_t> members = members_of(photo.id, photo.partner);
    if (members.empty()) continue;
    for (const std::size_t member : members) present[members_[member].photo] = true;
    eligible_.push_back(photo);
    ++progress_.eligible[photo.cull];
    if (all_visited(members)) ++progress_.visited;
    if (awaits(photo)) ++progress_.remaining;
  }
  progress_.no_longer_in_shoot = std::count(present.begin(), present.end(), false);
  // `eligible_` is a subset of `photos`, so this can't go below zero: 12 photos with 9 eligible
  // leave 3 new.
  progress_.new_photos = progress_.scope == PassScope::all ? photos.size() - eligible_.size() : 0;
  return {};
}

void PassSession::take_in(const std::vector<Photo>& photos, Admit admit) {
  // Collected apart, since appending to `members_` in the loop would break the order that
  // `members_of` searches by.
  std::vector<Member> added;
  for (const Photo& photo : photos) {
    const bool is_keeper = photo.cull == CullState::pick || photo.cull == CullState::maybe;
    if (admit == Admit::picks_and_maybes && !is_keeper) continue;
    if (!members_of(photo.id, photo.partner).empty()) continue;
    // With a total of 3, a photo and its partner both get number 3 and the total becomes 4.
    const auto number = static_cast<std::uint32_t>(progress_.snapshot_total++);
    added.push_back({photo.id, number});
    if (photo.partner) added.push_back({*photo.partner, number});
  }
  members_.insert(members_.end(), added.begin(), added.end());
  // The sort is stable and the old entries stand first, so `unique` keeps a known file's entry
  // with its visited flag.
  std::ranges::stable_sort(members_, {}, &Member::id);
  members_.erase(std::ranges::unique(members_, {}, &Member::id).begin(), members_.end());
}

SqlResult<void> PassSession::refresh_decisions(sqlite::Connection& db) {
  // In SQLite, CROSS JOIN fixes the order, so the changes are read first and the images looked up
  // by id. A photo that changed twice comes up twice with its current cull; the second time the
  // counts cancel out.
  const auto changes = TRY(db.all<std::pair<ImageId, CullState>>(R"(
      SELECT c.image_id, i.cull_effective
      FROM pass_decision_changes c CROSS JOIN images i ON i.id = c.image_id WHERE c.seq > ?1)",
                                                                 decision_cursor_));
  decision_cursor_ = TRY(decision_cursor(db));
  for (const auto& [id, cull] : changes) {
    const auto position = position_of(eligible_, id);
    if (!position) continue;
    Photo& photo = eligible_[*position];
    const bool awaited = awaits(photo);
    // From unflagged to pick, one count drops and the other rises. `remaining` moves only if the
    // photo is not visited: down here, and up again when the flag is cleared.
    --progress_.eligible[std::exchange(photo.cull, cull)];
    ++progress_.eligible[cull];
    if (awaited != awaits(photo)) awaited ? --progress_.remaining : ++progress_.remaining;
  }
  return {};
}

}  // namespace vorlen::catalog
