#pragma once

#include <deque>
#include <functional>
#include <map>

#include "catalog/edits/history/steps.h"

namespace vorlen::catalog {

struct HistoryAvailability {
  bool can_undo = false;
  bool can_redo = false;
};

struct CullHistoryResult {
  std::vector<ImageId> affected_ids;  // Logical photos.
  // Absent when nothing was recorded: nothing changed, or no undo can take the change back.
  std::optional<std::string> operation_id;
  std::optional<HistoryAction> action;
  HistoryAvailability availability;
  // Photos went that no undo can bring back.
  bool unrecorded = false;

  bool recorded() const { return operation_id.has_value(); }
  bool changed() const { return recorded() || unrecorded; }
};

// The latest steps that a catalog opened again after its drive went does not hold: it holds what
// was there before each, so their commits never reached the drive.
struct UnwrittenSteps {
  std::size_t steps = 0;
  std::vector<ImageId> ids;  // Their logical photos, ascending.
};

// Undo and redo of culling, in memory, with separate stacks for each scope. Every call must be
// given the same connection. A failed call leaves catalog and history as they were.
class CullHistory {
 public:
  // Over all scopes and both stacks; the oldest steps go first.
  static constexpr std::size_t capacity = 100;

  Edited<CullHistoryResult> set_in_scope(sqlite::Connection& db, ImageIds ids, CullState cull,
                                         const HistoryScope& scope);
  Edited<CullHistoryResult> rotate_in_scope(sqlite::Connection& db, ImageIds ids, Turn turn,
                                            const HistoryScope& scope);
  // Only the latest removal can be undone. With `continues`, the id of that removal, the photos
  // join it and go and come back with it, as one step. If it is no longer the latest write or the
  // latest step of the scope, it can never come back whole: it is forgotten, and the photos go
  // `unrecorded`.
  Edited<CullHistoryResult> remove_in_scope(sqlite::Connection& db, ImageIds ids,
                                            const HistoryScope& scope,
                                            const std::optional<std::string>& continues = {});
  Edited<CullHistoryResult> choose_burst_in_scope(sqlite::Connection& db, std::int64_t burst_id,
                                                  ImageId chosen, const HistoryScope& scope);

  // A step whose photos have changed elsewhere since is dropped, with `cull_operation_discarded`.
  Edited<CullHistoryResult> restore_in_scope(sqlite::Connection& db, Direction direction,
                                             const HistoryScope& scope);

  // Keep a removal undoable; see `Removal::note_regrouping` and `Removal::note_upkeep`.
  void note_regrouping(const sqlite::Connection& db, std::int64_t changes_before);
  void note_upkeep(const sqlite::Connection& db, std::int64_t changes_before);

  // The uids of the files that an undo could still bring back into the catalog.
  std::vector<std::string> removed_uids() const;

  HistoryAvailability availability(const HistoryScope& scope) const;
  void clear() {
    scopes_.clear();
    lasting_.clear();
    unwritten_.clear();
  }

  // Once the catalog is open again on a drive that went away, through `db`, the writer that took
  // the place of the one before, finds the latest decisions, undos and redos that it does not hold,
  // and sets them aside, out of the undo and redo stacks. Commits that the system had yet to write
  // out when the drive went are lost from the latest back, so the catalog holds what the takings
  // of the steps up to some point left: the latest such point that explains what every photo holds
  // is taken, leaving out photos that hold what no point explains (changed elsewhere). When none
  // explains the rest, nothing is set aside. Removals are passed over.
  Edited<UnwrittenSteps> set_aside_unwritten(sqlite::Connection& db);
  // Takes the steps set aside once more, oldest first, each back in its own scope. One whose photos
  // have changed since is dropped. On a failure the steps not yet taken stay aside.
  Edited<CullHistoryResult> take_unwritten_again(sqlite::Connection& db);
  std::size_t unwritten() const { return unwritten_.size(); }

  // A step that no undo takes back, such as moving photos to the trash, ends the undo of what was
  // recorded before it began, and of nothing recorded while it ran. One that comes in several calls
  // is known by the id that its first call answers, which each later call names in `continues`;
  // an id that is not known, or none, begins one now. Answers the id it goes on under.
  std::string begin_lasting(const std::optional<std::string>& continues);
  // Forgets, in every scope, what was recorded before the lasting step `id` began; all of it if
  // that step is not known.
  void forget_before(const std::string& id);

 private:
  struct CullOperation {
    std::string id;  // Ascends with time.
    Step step;
    std::uint64_t order = 0;  // Ascends with every step recorded.
    // Ascend each time that a step is taken, undone or redone: the last time, and the time before.
    std::uint64_t taken = 0;
    std::uint64_t taken_before = 0;  // 0 if it was only taken once.
  };
  // A step that the catalog does not hold, as it was last taken: `undone` if from the redo stack.
  struct Unwritten {
    HistoryScope scope;
    CullOperation operation;
    bool undone = false;
  };
  // The entry that comes next is at the back.
  using Stack = std::deque<CullOperation>;
  struct CullStacks {
    Stack undo;
    Stack redo;
  };

  CullHistoryResult push(Step step, const HistoryScope& scope);
  Edited<CullHistoryResult> continue_removal(sqlite::Connection& db, ImageIds ids,
                                             const HistoryScope& scope,
                                             const std::string& operation_id);
  void trim_oldest();
  void forget_removals();
  void for_each_latest_removal(const std::function<void(Removal&)>& visit);
  template <class Value>
  static void refresh_expected(Stack& stack, Step& applied, Direction direction);

  std::map<HistoryScope, CullStacks> scopes_;
  std::uint64_t recorded_ = 0;
  std::uint64_t taken_ = 0;
  std::vector<Unwritten> unwritten_;  // Oldest first.
  // The lasting steps under way, oldest first, each with what had been recorded when it began.
  std::deque<std::pair<std::string, std::uint64_t>> lasting_;
};

}  // namespace vorlen::catalog
