/*
 * Keeps undo and redo stacks for cull, rotation, removal and burst steps, one pair of stacks per
 * scope. A step that changed something enters through push, and restore_in_scope then carries it
 * between the two stacks. recorded_ numbers steps as they are made and stays with them, while
 * taken_ advances with each making, undoing or redoing. When the catalog comes back without its
 * latest commits, set_aside_unwritten uses the second number to find the lost steps and
 * take_unwritten_again applies them anew. Removals have rules of their own, since another removal
 * ends their undo.
 */
#include "catalog/edits/history/cull_history.h"

#include <algorithm>
#include <functional>
#include <ranges>
#include <set>

#include "base/uuid.h"

namespace vorlen::catalog {
namespace {

// Having no scope is valid; a uid is checked if there is one.
Edited<void> check_scope(const HistoryScope& scope) {
  return scope ? check_uid(*scope) : Edited<void>();
}

// The rows must be sorted by id for the binary search. Null means that the step holds another kind
// of value or does not touch this photo.
template <class Value>
RowValue<Value>* expected_row(Step& step, ImageId id, Direction direction) {
  auto* change = std::get_if<Change<Rows<Value>>>(&step.values);
  if (change == nullptr) return nullptr;
  Rows<Value>& rows = change->expected(direction);
  const auto row = std::ranges::lower_bound(rows, id, {}, &RowValue<Value>::id);
  return row != rows.end() && row->id == id ? &*row : nullptr;
}

// The same file with the same value, whichever decision it came from.
template <class Value>
bool same_row(const RowValue<Value>& a, const RowValue<Value>& b) {
  return a.uid == b.uid && a.value == b.value;
}

// One value before the first of the steps that changed it, and after each of them.
template <class State>
struct Chain {
  std::vector<std::size_t> steps;
  // Pointers into the steps, so the stacks must not change until counting is over. There is one
  // more state than there are steps: states[k] held after steps[k - 1] and until steps[k].
  std::vector<const State*> states;

  void add(std::size_t step, const State& before, const State& after) {
    if (states.empty()) states.push_back(&before);
    steps.push_back(step);
    states.push_back(&after);
  }
};

// The times that a history's steps were taken (made, undone or redone), in order, and what each
// file held before and after each of them. Commits reach the drive in that order, so the catalog
// that comes back holds some first `cut` of them: for each cut, how many of the values looked at
// it explains. A value that none explains was changed elsewhere, and is not counted.
class Cuts {
 public:
  // Cuts run from 0 to steps, which makes steps + 1 of them; the extra slot takes the decrement
  // that closes a range ending at the last cut.
  explicit Cuts(std::size_t steps) : starts_(steps + 2, 0) {}

  template <class State>
  void count(const Chain<State>& chain, const State& now,
             const std::function<bool(const State&, const State&)>& same) {
    const std::size_t last = starts_.size() - 2;
    bool explained = false;
    for (std::size_t held = 0; held < chain.states.size(); ++held) {
      if (!same(*chain.states[held], now)) continue;
      explained = true;
      // With three takings and a value that taking 1 changed from A to B, finding A fits cuts 0 to
      // 1 and finding B fits cuts 2 to 3. The ranges of a chain do not overlap, so a value that
      // went from A to B and back adds at most 1 to any cut.
      const std::size_t from = held == 0 ? 0 : chain.steps[held - 1] + 1;
      const std::size_t to = held == chain.steps.size() ? last : chain.steps[held];
      ++starts_[from];
      --starts_[to + 1];
    }
    if (explained) ++values_;
  }

  // The most steps that the catalog can hold, if any number explains every value counted.
  std::optional<std::size_t> longest() const {
    std::vector<int> explained(starts_.size() - 1);
    int running = 0;
    for (std::size_t cut = 0; cut < explained.size(); ++cut) {
      running += starts_[cut];
      explained[cut] = running;
    }
    // Searching from the top assumes the least loss that fits. If no value was counted, the full
    // length matches at once and nothing is taken for lost.
    for (std::size_t cut = explained.size(); cut-- > 0;) {
      if (explained[cut] == values_) return cut;
    }
    return std::nullopt;
  }

 private:
  std::vector<int> starts_;  // Differences: the count of a cut is the sum up to it.
  int values_ = 0;
};

// One making, undoing or redoing of a step. For an undoing, before and after change places.
struct Taken {
  const Step* step;
  bool undone;
};

template <class Value>
Edited<void> count_rows(sqlite::Connection& db, const std::vector<Taken>& taken, Cuts& cuts) {
  std::map<ImageId, Chain<RowValue<Value>>> files;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto* change = std::get_if<Change<Rows<Value>>>(&taken[i].step->values);
    if (change == nullptr) continue;
    const Rows<Value>& before = taken[i].undone ? change->after : change->before;
    const Rows<Value>& after = taken[i].undone ? change->before : change->after;
    for (std::size_t row = 0; row < before.size(); ++row) {
      // Both lists hold the same photo at the same index. A row whose value stayed the same cannot
      // tell one cut from another, so it joins no chain.
      if (!same_row(before[row], after[row])) files[before[row].id].add(i, before[row], after[row]);
    }
  }
  // One read for every file, since a long history holds many: a file no longer in the catalog
  // is not counted.
  std::vector<ImageId> ids;
  for (const auto& [id, chain] : files) ids.push_back(id);
  const Rows<Value> now = TRY(read_values<Value>(db, ids));
  for (const RowValue<Value>& row : now) {
    cuts.count<RowValue<Value>>(files.at(row.id), row, same_row<Value>);
  }
  return {};
}

// Does for burst choices what count_rows does for photo values, keyed by the group's uid. Having
// no choice is a state like any other here, so it is compared too and not passed over.
Edited<void> count_choices(sqlite::Connection& db, const std::vector<Taken>& taken, Cuts& cuts) {
  using Choice = std::optional<bursts::BurstChoice>;
  std::map<std::string, Chain<Choice>> choices;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const std::optional<BurstChoiceChange>& burst = taken[i].step->burst;
    if (!burst) continue;
    const Choice& before = taken[i].undone ? burst->choice.after : burst->choice.before;
    const Choice& after = taken[i].undone ? burst->choice.before : burst->choice.after;
    if (before != after) choices[burst->group_uid].add(i, before, after);
  }
  for (const auto& [uid, chain] : choices) {
    const Choice now = TRY(bursts::burst_choice(db, uid));
    cuts.count<Choice>(chain, now, std::equal_to<Choice>{});
  }
  return {};
}

}  // namespace

Edited<CullHistoryResult> CullHistory::set_in_scope(sqlite::Connection& db, ImageIds ids,
                                                    CullState cull, const HistoryScope& scope) {
  // A bad scope must fail before the step is carried out, because push has no way to refuse what
  // is already done.
  TRY(check_scope(scope));
  return push(TRY(cull_step(db, ids, cull, scope)), scope);
}

Edited<CullHistoryResult> CullHistory::rotate_in_scope(sqlite::Connection& db, ImageIds ids,
                                                       Turn turn, const HistoryScope& scope) {
  TRY(check_scope(scope));
  return push(TRY(rotate_step(db, ids, turn, scope)), scope);
}

Edited<CullHistoryResult> CullHistory::remove_in_scope(
    sqlite::Connection& db, ImageIds ids, const HistoryScope& scope,
    const std::optional<std::string>& continues) {
  TRY(check_scope(scope));
  if (continues) return continue_removal(db, ids, scope, *continues);
  Step step = TRY(remove_step(db, ids));
  // This comes after remove_step, so that a failed removal leaves the older ones undoable, and
  // before push, which would otherwise see its new entry forgotten too.
  forget_removals();
  return push(std::move(step), scope);
}

Edited<CullHistoryResult> CullHistory::continue_removal(sqlite::Connection& db, ImageIds ids,
                                                        const HistoryScope& scope,
                                                        const std::string& operation_id) {
  TRY(check_selection(ids));
  const auto found = scopes_.find(scope);
  CullOperation* latest =
      found == scopes_.end() || found->second.undo.empty() ? nullptr : &found->second.undo.back();
  // Only the newest undo entry of this scope can grow, and only if it is the removal named. Any
  // later step on top of it leads to the unrecorded path below.
  auto* removal = latest != nullptr && latest->id == operation_id
                      ? std::get_if<Removal>(&latest->step.values)
                      : nullptr;
  if (removal != nullptr) {
    const Edited<void> extended = removal->extend(db, ids);
    if (extended) {
      // The entry now covers all parts of the removal, while the result names just the photos of
      // this part.
      latest->step.ids = removal->owner_ids();
      const std::span<const ImageId> removed = removal->last_owner_ids();
      return CullHistoryResult{{removed.begin(), removed.end()},
                               operation_id,
                               HistoryAction::remove,
                               availability(scope)};
    }
    // Other errors end the call with the history untouched; a conflict goes on to remove the
    // photos without an undo.
    if (extended.error().code != EditErrorCode::revision_conflict) return fail(extended.error());
  }
  // Something else was written since the removal's last part. The photos asked for still go, but
  // the removal could only come back in part, so no undo brings back any of it; and this write
  // ends every other removal's undo as well.
  const Removal rest = TRY(Removal::perform(db, ids));
  forget_removals();
  return CullHistoryResult{.affected_ids = rest.owner_ids(),
                           .action = HistoryAction::remove,
                           .availability = availability(scope),
                           .unrecorded = true};
}

Edited<CullHistoryResult> CullHistory::choose_burst_in_scope(sqlite::Connection& db,
                                                             std::int64_t burst_id, ImageId chosen,
                                                             const HistoryScope& scope) {
  TRY(check_scope(scope));
  return push(TRY(choose_burst_step(db, burst_id, chosen, scope)), scope);
}

// Applies the newest entry of one stack and moves it to the other. It changes stacks only once the
// catalog has accepted the step, so most failures leave the entry where it was for another try.
Edited<CullHistoryResult> CullHistory::restore_in_scope(sqlite::Connection& db, Direction direction,
                                                        const HistoryScope& scope) {
  const auto found = scopes_.find(scope);
  if (found == scopes_.end()) return fail(EditErrorCode::no_cull_operation);
  Stack& from = direction == Direction::undo ? found->second.undo : found->second.redo;
  Stack& to = direction == Direction::undo ? found->second.redo : found->second.undo;
  if (from.empty()) return fail(EditErrorCode::no_cull_operation);

  if (const auto restored = restore_step(db, from.back().step, direction, scope); !restored) {
    if (restored.error().code != EditErrorCode::revision_conflict) return fail(restored.error());
    // A conflict means that the catalog no longer holds what the entry expects. The entry is
    // dropped, so that the one below it can be reached.
    from.pop_back();
    return fail(EditErrorCode::cull_operation_discarded);
  }
  CullOperation& applied = to.emplace_back(std::move(from.back()));
  // The old number is kept for set_aside_unwritten: a step taken as 7 when the counter stands at 9
  // ends with taken_before 7 and taken 10.
  applied.taken_before = std::exchange(applied.taken, ++taken_);
  // The moved-from entry must go before the refresh, which searches this stack from its top.
  from.pop_back();
  refresh_expected<CullValue>(from, applied.step, direction);
  refresh_expected<RotationValue>(from, applied.step, direction);
  return CullHistoryResult{applied.step.ids, applied.id, applied.step.action(),
                           availability(scope)};
}

void CullHistory::note_regrouping(const sqlite::Connection& db, std::int64_t changes_before) {
  for_each_latest_removal([&](Removal& removal) { removal.note_regrouping(db, changes_before); });
}

void CullHistory::note_upkeep(const sqlite::Connection& db, std::int64_t changes_before) {
  for_each_latest_removal([&](Removal& removal) { removal.note_upkeep(db, changes_before); });
}

// A removal that is not next in line has been written over already.
void CullHistory::for_each_latest_removal(const std::function<void(Removal&)>& visit) {
  for (auto& [scope, stacks] : scopes_) {
    for (Stack* stack : {&stacks.undo, &stacks.redo}) {
      // The top of each stack is visited, so one scope can have a removal waiting for undo and
      // another for redo.
      auto* removal = stack->empty() ? nullptr : std::get_if<Removal>(&stack->back().step.values);
      if (removal != nullptr) visit(*removal);
    }
  }
}

std::vector<std::string> CullHistory::removed_uids() const {
  std::vector<std::string> uids;
  for (const auto& [scope, stacks] : scopes_) {
    // Redo stacks are left out, as a removal there has been undone.
    for (const CullOperation& operation : stacks.undo) {
      const auto* removal = std::get_if<Removal>(&operation.step.values);
      if (removal == nullptr) continue;
      for (ImageRef& file : removal->all_files()) uids.push_back(std::move(file.uid));
    }
  }
  return uids;
}

HistoryAvailability CullHistory::availability(const HistoryScope& scope) const {
  const auto found = scopes_.find(scope);
  if (found == scopes_.end()) return {};
  return {!found->second.undo.empty(), !found->second.redo.empty()};
}

// Records a step that has already been carried out. A step that changed nothing gets no operation
// id and leaves the redo stack alone; any other clears it, because the undone steps no longer
// follow from the present state.
CullHistoryResult CullHistory::push(Step step, const HistoryScope& scope) {
  CullHistoryResult result{.affected_ids = step.ids};
  if (step.changed) {
    result.operation_id = new_uid();
    result.action = step.action();
    CullStacks& stacks = scopes_[scope];
    stacks.redo.clear();
    stacks.undo.push_back({*result.operation_id, std::move(step), ++recorded_, ++taken_, 0});
    // Trimming may drop an entry or a whole scope, so availability is read afterwards and the
    // stacks reference is not used again.
    trim_oldest();
  }
  result.availability = availability(scope);
  return result;
}

// Works out from the present values how many takings the catalog still holds, then moves the steps
// whose last taking was lost from the stacks to unwritten_. Nothing is written to the catalog
// here, and if no cut explains the values, the history stays as it is.
Edited<UnwrittenSteps> CullHistory::set_aside_unwritten(sqlite::Connection& db) {
  // Each step as it was last taken, and as it was taken the time before.
  struct Placed {
    std::uint64_t when;
    const CullOperation* operation;
    bool undone;
    bool last;
  };
  std::vector<Placed> placed;
  for (const auto& [scope, stacks] : scopes_) {
    for (const bool undone : {false, true}) {
      for (const CullOperation& operation : undone ? stacks.redo : stacks.undo) {
        placed.push_back({operation.taken, &operation, undone, true});
        // Zero means that the step was taken just once. An earlier taking went the other way,
        // hence the reversed flag: a step now undone was made or redone before that.
        if (operation.taken_before != 0) {
          placed.push_back({operation.taken_before, &operation, !undone, false});
        }
      }
    }
  }
  std::ranges::sort(placed, {}, &Placed::when);
  std::vector<Taken> taken;
  // taken follows the order of placed, so an index, and with it a cut, means the same in both.
  for (const Placed& one : placed) taken.push_back({&one.operation->step, one.undone});
  Cuts cuts(taken.size());
  TRY(count_rows<CullValue>(db, taken, cuts));
  TRY(count_rows<RotationValue>(db, taken, cuts));
  TRY(count_choices(db, taken, cuts));
  const std::optional<std::size_t> held = cuts.longest();
  if (!held) return UnwrittenSteps{};
  // A step whose last two takings both never reached the drive left it as it was: it stays.
  std::vector<std::string> lost;  // Latest first.
  std::set<const CullOperation*> twice;
  // Takings from index held onwards are the lost ones: of five with held at 3, indices 4 and 3 are
  // visited, in that order.
  for (std::size_t i = taken.size(); i-- > *held;) {
    const Placed& one = placed[i];
    // Removals are not set aside, so they keep their place in the stacks.
    if (one.last && one.operation->step.action() != HistoryAction::remove) {
      lost.push_back(one.operation->id);
    } else if (!one.last) {
      twice.insert(one.operation);
    }
  }
  // A step made as 4, undone as 5 and redone as 6 stays if both 5 and 6 were lost, since the
  // catalog still shows it made. This must run before the stacks change, as twice points into
  // them.
  std::erase_if(lost, [&](const std::string& id) {
    return std::ranges::any_of(twice,
                               [&](const CullOperation* operation) { return operation->id == id; });
  });
  if (lost.empty()) return UnwrittenSteps{};

  std::map<std::string, Unwritten> taken_out;
  for (auto& [scope, stacks] : scopes_) {
    for (const bool undone : {false, true}) {
      Stack& stack = undone ? stacks.redo : stacks.undo;
      for (auto operation = stack.begin(); operation != stack.end();) {
        if (std::ranges::find(lost, operation->id) == lost.end()) {
          ++operation;
          continue;
        }
        // The id is copied first, because the operation is moved away in the same call.
        std::string id = operation->id;
        taken_out.emplace(std::move(id), Unwritten{scope, std::move(*operation), undone});
        operation = stack.erase(operation);
      }
    }
  }
  std::erase_if(scopes_, [](const auto& entry) {
    return entry.second.undo.empty() && entry.second.redo.empty();
  });
  std::set<ImageId> ids;
  // lost runs from the latest back, so reversing it queues the oldest first, the order in which
  // the steps have to be applied again.
  for (const std::string& id : std::views::reverse(lost)) {
    Unwritten& unwritten = unwritten_.emplace_back(std::move(taken_out.at(id)));
    ids.insert(unwritten.operation.step.ids.begin(), unwritten.operation.step.ids.end());
  }
  return UnwrittenSteps{lost.size(), {ids.begin(), ids.end()}};
}

// Applies the queued steps from the front and puts each back on the stack it was taken from. The
// affected ids cover all that succeeded; operation id, action and availability describe the last
// one.
Edited<CullHistoryResult> CullHistory::take_unwritten_again(sqlite::Connection& db) {
  CullHistoryResult result;
  std::set<ImageId> ids;
  while (!unwritten_.empty()) {
    Unwritten& next = unwritten_.front();
    // The lost taking is repeated in its own direction: an undoing is undone again, and a making
    // or redoing is redone.
    const Direction direction = next.undone ? Direction::undo : Direction::redo;
    if (const auto restored = restore_step(db, next.operation.step, direction, next.scope);
        !restored) {
      if (restored.error().code != EditErrorCode::revision_conflict) {
        if (!result.recorded()) return fail(restored.error());
        break;  // What was taken again stays so; the rest waits for another try.
      }
      // A conflict drops this step for good, and the ones behind it still get their turn.
      unwritten_.erase(unwritten_.begin());
      continue;
    }
    CullStacks& stacks = scopes_[next.scope];
    Stack& to = next.undone ? stacks.redo : stacks.undo;
    Stack& from = next.undone ? stacks.undo : stacks.redo;
    // Taken in place of the taking that was lost.
    CullOperation& applied = to.emplace_back(std::move(next.operation));
    // taken_before keeps its value, since the lost taking never became part of the catalog's past.
    applied.taken = ++taken_;
    refresh_expected<CullValue>(from, applied.step, direction);
    refresh_expected<RotationValue>(from, applied.step, direction);
    ids.insert(applied.step.ids.begin(), applied.step.ids.end());
    result.operation_id = applied.id;
    result.action = applied.step.action();
    result.availability = availability(next.scope);
    unwritten_.erase(unwritten_.begin());
    // This waits until applied, to and from are no longer needed, because it can erase what they
    // refer to.
    trim_oldest();
  }
  result.affected_ids.assign(ids.begin(), ids.end());
  return result;
}

// Notes how many steps had been recorded when a lasting task began, for forget_before to use. A
// known id is handed back with its first mark, so later parts of the task share one starting
// point; an unknown one starts afresh.
std::string CullHistory::begin_lasting(const std::optional<std::string>& continues) {
  // Few run at once; one that is older than these has long ended.
  constexpr std::size_t most_remembered = 16;
  if (continues && std::ranges::find(lasting_, *continues,
                                     &decltype(lasting_)::value_type::first) != lasting_.end()) {
    return *continues;
  }
  if (lasting_.size() == most_remembered) lasting_.pop_front();
  return lasting_.emplace_back(new_uid(), recorded_).first;
}

// Drops the steps recorded up to the moment the task began. If it began at 5, steps 1 to 5 go and
// step 6 stays, even if 3 was redone since, because order does not change when a step is taken
// again. For an id that is no longer remembered the starting point is unknown, so all scopes are
// emptied.
void CullHistory::forget_before(const std::string& id) {
  const auto found = std::ranges::find(lasting_, id, &decltype(lasting_)::value_type::first);
  if (found == lasting_.end()) {
    scopes_.clear();
    return;
  }
  const std::uint64_t began = found->second;
  const auto is_older = [&](const CullOperation& operation) { return operation.order <= began; };
  for (auto& [scope, stacks] : scopes_) {
    std::erase_if(stacks.undo, is_older);
    std::erase_if(stacks.redo, is_older);
  }
  std::erase_if(scopes_, [](const auto& entry) {
    return entry.second.undo.empty() && entry.second.redo.empty();
  });
}

// Runs after every push, so there is at most one entry too many.
void CullHistory::trim_oldest() {
  std::size_t total = 0;
  Stack* oldest = nullptr;
  for (auto& [scope, stacks] : scopes_) {
    for (Stack* stack : {&stacks.undo, &stacks.redo}) {
      total += stack->size();
      if (stack->empty()) continue;
      if (oldest == nullptr || stack->front().id < oldest->front().id) oldest = stack;
    }
  }
  if (total > capacity) oldest->pop_front();
  // Scopes that forget_removals emptied also go here, at the next trim.
  std::erase_if(scopes_, [](const auto& entry) {
    return entry.second.undo.empty() && entry.second.redo.empty();
  });
}

// Reaches both stacks of all scopes, not just the scope being edited. Emptied scopes may remain
// for a while, which availability reports as nothing to undo or redo.
void CullHistory::forget_removals() {
  const auto is_removal = [](const CullOperation& operation) {
    return operation.step.action() == HistoryAction::remove;
  };
  for (auto& [scope, stacks] : scopes_) {
    std::erase_if(stacks.undo, is_removal);
    std::erase_if(stacks.redo, is_removal);
  }
}

// Restoring a value is itself a new decision. The next entry that holds the same photo, however
// deep it lies, must learn of that or it would take it for a change made elsewhere.
template <class Value>
void CullHistory::refresh_expected(Stack& stack, Step& applied, Direction direction) {
  auto* change = std::get_if<Change<Rows<Value>>>(&applied.values);
  if (change == nullptr) return;
  // Each photo is looked up separately, since the next entry to hold it can differ from photo to
  // photo.
  for (const RowValue<Value>& restored : change->target(direction)) {
    for (CullOperation& next : std::views::reverse(stack)) {
      RowValue<Value>* expected = expected_row<Value>(next.step, restored.id, direction);
      if (expected == nullptr) continue;
      // The new history id is passed on only if that entry expects this very file and value.
      // Otherwise it keeps its old id, and the search still ends there, as deeper entries build on
      // this one.
      if (expected->uid == restored.uid && expected->value == restored.value) {
        expected->history_id = restored.history_id;
      }
      break;
    }
  }
}

}  // namespace vorlen::catalog
