/*
 * Each function here makes one catalog edit and returns a record of what the affected rows held
 * before and after it. Culls and burst choices read the rows through `recorded` on both sides of
 * the edit, inside the same `run_edit`, as do rotations; a removal keeps its own record.
 * `restore_step` takes either kind back or repeats it, checking one side of the record and writing
 * the other. Restoring also refreshes the side it wrote, so the same `Step` can go back and forth.
 */
#include "catalog/edits/history/steps.h"

#include <algorithm>

#include "base/overloaded.h"

namespace vorlen::catalog {
namespace {

// Runs `edit` between two readings of the files.
template <class Value, class Edit>
Edited<Step> recorded(sqlite::Connection& db, ImageIds files, ImageIds named, Edit edit) {
  // Only `before` is filled here. The same `files` are read again after the edit, so the two lists
  // can be compared row by row.
  Change<Rows<Value>> rows{TRY(read_rows<Value>(db, files))};
  TRY(edit());
  rows.after = TRY(read_rows<Value>(db, files));
  // Compared before `rows` is moved into the step, since a moved-from value would no longer tell.
  const bool changed = rows.before != rows.after;
  return Step{TRY(cull_logical_ids(db, named)), std::move(rows), std::nullopt, changed};
}

// With no scope a burst from any shoot will do. The checks run in order: an unknown burst, then a
// frame that can't be chosen or whose file is missing, then a burst outside the scope.
Edited<bursts::Burst> choosable_burst(sqlite::Connection& db, std::int64_t burst_id, ImageId chosen,
                                      const HistoryScope& scope) {
  auto burst = TRY(bursts::get(db, burst_id));
  if (!burst) return fail(EditError::not_found("burst"));
  const bursts::Member* frame = bursts::choosable_frame(*burst, chosen);
  if (frame == nullptr || frame->missing) return fail(EditErrorCode::invalid_id);
  if (scope && scope != burst->shoot_uid) return fail(EditErrorCode::image_not_in_shoot);
  // `frame` points into the burst, so it must not be used after this move.
  return std::move(*burst);
}

Edited<Step> pick_and_reject_in(sqlite::Connection& db, LibraryMode mode,
                                const bursts::Burst& burst, ImageId chosen) {
  const std::vector<ImageId> frames = burst.frame_ids();
  const std::vector<ImageId> files = TRY(cull_target_ids(db, frames));
  return recorded<CullValue>(db, files, frames, [&]() -> Edited<void> {
    // For frames 4, 5 and 6 with 5 chosen, 5 becomes a pick while 4 and 6 become rejects.
    for (const bursts::Member& member : burst.members) {
      const CullState cull = member.id == chosen ? CullState::pick : CullState::reject;
      TRY(set_cull_in(db, mode, member.uid, cull));
    }
    return {};
  });
}

Edited<void> restore_choice_in(sqlite::Connection& db, BurstChoiceChange& burst,
                               Direction direction) {
  // An undo expects `after` and writes `before`; a redo does the reverse. A choice made elsewhere
  // since then is not overwritten.
  if (TRY(bursts::burst_choice(db, burst.group_uid)) != burst.choice.expected(direction)) {
    return fail(EditErrorCode::revision_conflict);
  }
  TRY(bursts::put_choice_in(db, burst.group_uid, burst.choice.target(direction)));
  return {};
}

template <class Value>
Edited<void> restore(sqlite::Connection& db, Change<Rows<Value>>& rows,
                     std::optional<BurstChoiceChange>& burst, Direction direction,
                     const HistoryScope& scope) {
  // The target is replaced by the rows as read back, because the next restore in the other
  // direction will expect exactly those. If the edit fails, `TRY` returns before the assignment
  // and the record stays as it was.
  rows.target(direction) =
      TRY(run_edit(db, TrialFeature::cull, [&](LibraryMode mode) -> Edited<Rows<Value>> {
        if (burst) TRY(restore_choice_in(db, *burst, direction));
        return restore_rows_in(db, mode, rows.expected(direction), rows.target(direction), scope);
      }));
  return {};
}

}  // namespace

Edited<Step> cull_step(sqlite::Connection& db, ImageIds ids, CullState cull,
                       const HistoryScope& scope) {
  TRY(check_selection(ids));
  return run_edit(db, TrialFeature::cull, [&](LibraryMode mode) -> Edited<Step> {
    const std::vector<ImageId> files = TRY(cull_target_ids(db, ids));
    if (scope && !TRY(cull_targets_in_shoot(db, *scope, ids))) {
      return fail(EditError::not_found("image"));
    }
    return recorded<CullValue>(db, files, ids,
                               [&] { return set_cull_many_in(db, mode, ids, cull); });
  });
}

Edited<Step> rotate_step(sqlite::Connection& db, ImageIds ids, Turn turn,
                         const HistoryScope& scope) {
  TRY(check_selection(ids));
  return run_edit(db, TrialFeature::cull, [&](LibraryMode) -> Edited<Step> {
    const std::vector<ImageId> members = TRY(with_linked_files(db, ids));
    if (scope && !TRY(cull_targets_in_shoot(db, *scope, ids))) {
      return fail(EditErrorCode::image_not_in_shoot);
    }
    // A file that is linked to but has another partner takes that one along.
    const std::vector<ImageId> files = TRY(with_linked_files(db, members));
    // The rows are recorded for the wider `files`, while the step names `members` and `rotate_in`
    // gets the ids as given.
    return recorded<RotationValue>(db, files, members, [&] { return rotate_in(db, ids, turn); });
  });
}

Edited<Step> remove_step(sqlite::Connection& db, ImageIds ids) {
  Removal removal = TRY(Removal::perform(db, ids));
  // Braced initializers are evaluated left to right, so the ids are taken before the removal is
  // moved.
  return Step{removal.owner_ids(), std::move(removal)};
}

Edited<Step> choose_burst_step(sqlite::Connection& db, std::int64_t burst_id, ImageId chosen,
                               const HistoryScope& scope) {
  return run_edit(db, TrialFeature::cull, [&](LibraryMode mode) -> Edited<Step> {
    const bursts::Burst burst = TRY(choosable_burst(db, burst_id, chosen, scope));
    Step step = TRY(pick_and_reject_in(db, mode, burst, chosen));
    // The other frames keep their order: 4, 5, 6 with 6 chosen becomes 6, 4, 5.
    std::ranges::stable_partition(step.ids, [&](ImageId id) { return id == chosen; });
    // Culls that already match still make a step if the burst preferred another frame.
    step.changed |= burst.preferred != chosen;
    if (!step.changed) return step;

    BurstChoiceChange& change = step.burst.emplace(bursts::group_uid(burst));
    // The stored choice has to be read before `choose_in` replaces it. A step with `burst` set
    // makes `restore` handle the choice along with the rows.
    change.choice.before = TRY(bursts::burst_choice(db, change.group_uid));
    TRY(bursts::choose_in(db, burst, chosen));
    change.choice.after = TRY(bursts::burst_choice(db, change.group_uid));
    return step;
  });
}

Edited<void> restore_step(sqlite::Connection& db, Step& step, Direction direction,
                          const HistoryScope& scope) {
  return std::visit(Overloaded{
                        [&](Removal& removal) {
                          return direction == Direction::undo ? removal.undo(db) : removal.redo(db);
                        },
                        [&](auto& rows) { return restore(db, rows, step.burst, direction, scope); },
                    },
                    step.values);
}

}  // namespace vorlen::catalog
