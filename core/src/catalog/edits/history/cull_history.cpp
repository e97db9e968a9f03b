#include "catalog/edits/history/cull_history.h"

#include <algorithm>
#include <ranges>

#include "base/uuid.h"

namespace vorlen::catalog {
namespace {

Edited<void> check_scope(const HistoryScope& scope) {
  return scope ? check_uid(*scope) : Edited<void>();
}

template <class Value>
RowValue<Value>* expected_row(Step& step, ImageId id, Direction direction) {
  auto* change = std::get_if<Change<Rows<Value>>>(&step.values);
  if (change == nullptr) return nullptr;
  Rows<Value>& rows = change->expected(direction);
  const auto row = std::ranges::lower_bound(rows, id, {}, &RowValue<Value>::id);
  return row != rows.end() && row->id == id ? &*row : nullptr;
}

}  // namespace

Edited<CullHistoryResult> CullHistory::set_in_scope(sqlite::Connection& db, ImageIds ids,
                                                    CullState cull, const HistoryScope& scope) {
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
  auto* removal = latest != nullptr && latest->id == operation_id
                      ? std::get_if<Removal>(&latest->step.values)
                      : nullptr;
  if (removal != nullptr) {
    const Edited<void> extended = removal->extend(db, ids);
    if (extended) {
      latest->step.ids = removal->owner_ids();
      const std::span<const ImageId> removed = removal->last_owner_ids();
      return CullHistoryResult{{removed.begin(), removed.end()},
                               operation_id,
                               HistoryAction::remove,
                               availability(scope)};
    }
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

Edited<CullHistoryResult> CullHistory::restore_in_scope(sqlite::Connection& db, Direction direction,
                                                        const HistoryScope& scope) {
  const auto found = scopes_.find(scope);
  if (found == scopes_.end()) return fail(EditErrorCode::no_cull_operation);
  Stack& from = direction == Direction::undo ? found->second.undo : found->second.redo;
  Stack& to = direction == Direction::undo ? found->second.redo : found->second.undo;
  if (from.empty()) return fail(EditErrorCode::no_cull_operation);

  if (const auto restored = restore_step(db, from.back().step, direction, scope); !restored) {
    if (restored.error().code != EditErrorCode::revision_conflict) return fail(restored.error());
    from.pop_back();
    return fail(EditErrorCode::cull_operation_discarded);
  }
  CullOperation& applied = to.emplace_back(std::move(from.back()));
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
      auto* removal = stack->empty() ? nullptr : std::get_if<Removal>(&stack->back().step.values);
      if (removal != nullptr) visit(*removal);
    }
  }
}

std::vector<std::string> CullHistory::removed_uids() const {
  std::vector<std::string> uids;
  for (const auto& [scope, stacks] : scopes_) {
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

CullHistoryResult CullHistory::push(Step step, const HistoryScope& scope) {
  CullHistoryResult result{.affected_ids = step.ids};
  if (step.changed) {
    result.operation_id = new_uid();
    result.action = step.action();
    CullStacks& stacks = scopes_[scope];
    stacks.redo.clear();
    stacks.undo.push_back({*result.operation_id, std::move(step), ++recorded_});
    trim_oldest();
  }
  result.availability = availability(scope);
  return result;
}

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
  std::erase_if(scopes_, [](const auto& entry) {
    return entry.second.undo.empty() && entry.second.redo.empty();
  });
}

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
  for (const RowValue<Value>& restored : change->target(direction)) {
    for (CullOperation& next : std::views::reverse(stack)) {
      RowValue<Value>* expected = expected_row<Value>(next.step, restored.id, direction);
      if (expected == nullptr) continue;
      if (expected->uid == restored.uid && expected->value == restored.value) {
        expected->history_id = restored.history_id;
      }
      break;
    }
  }
}

}  // namespace vorlen::catalog
