/*
 * Turns decisions made under a local device into queued operations of the device that syncs. Each
 * copy is saved in `settings` under the id of its original, and that record is what makes a second
 * publication return the first copy. Publishing collects the chain of undone decisions newest
 * first, then copies it in reverse so that each undo can point at an already published target.
 * Queue entries and saved copies belong in one transaction.
 */
#include "catalog/sync/publish.h"

#include <fmt/core.h>

#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/emit.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/outgoing.h"
#include "catalog/sync/records.h"
#include "catalog/sync/snapshot.h"
#include "catalog/sync/stored_json.h"

namespace vorlen::catalog::sync {
namespace {

// Counts the decision itself as well as its targets.
constexpr std::size_t max_chain = 500;

std::string published_key(std::string_view id) {
  return fmt::format("companion.published-decision.v1.{}", id);
}

bool same_version(const Operation& op, const Version& version) {
  return op.version() == version;
}

// The offline decisions that an offline undo leans on, newest first, back to one that the cloud
// knows already.
SyncResult<std::vector<Operation>> undo_chain(sqlite::Connection& db, std::string_view record,
                                              const Operation& decision) {
  std::vector<Operation> chain{decision};
  while (chain.back().kind == kinds::undo && chain.back().base) {
    // Refers into `chain`, so it must not be used after the `push_back` below, which may move the
    // elements.
    const Version& base = *chain.back().base;
    // The order follows the last colon, so a device name may contain colons itself: "a:b:7"
    // belongs to device "a:b".
    const auto colon = base.id.rfind(':');
    if (colon == std::string::npos) return fail(SyncError::invalid("undo target identity"));
    // A target from a device that is not local needs no copy, so the undo keeps its base as it is.
    if (!TRY(is_local_device(db, std::string_view(base.id).substr(0, colon)))) break;
    auto target = TRY(load<Operation>(db, "companion.undo-target.v1." + base.id, "undo target"));
    if (!target) return fail(SyncError::invalid("offline undo target missing"));
    // Records are compared in canonical form, because the target may have been stored under
    // another file of the same photo.
    if (!same_version(*target, base) || target->field != decision.field ||
        TRY(canonical_record(db, target->record)) != record) {
      return fail(SyncError::invalid("offline undo target changed"));
    }
    // Already published, so the chain ends before it; the undo's base is pointed at that copy
    // later.
    if (TRY(shared_decision(db, *target)).id != target->id) break;
    if (chain.size() == max_chain)
      return fail(SyncError::invalid("offline undo publication limit"));
    chain.push_back(std::move(*target));
  }
  return chain;
}

}  // namespace

SyncResult<std::optional<Operation>> published_decision(sqlite::Connection& db,
                                                        std::string_view operation_id) {
  return load<Operation>(db, published_key(operation_id), "published decision");
}

SyncResult<Operation> shared_decision(sqlite::Connection& db, const Operation& decision) {
  if (TRY(is_local_device(db, decision.device))) {
    if (auto copy = TRY(published_decision(db, decision.id))) return std::move(*copy);
  }
  return decision;
}

SyncResult<Operation> publish_offline_decision(sqlite::Connection& db, std::string_view library,
                                               std::string_view record, const Operation& decision) {
  // A different id means that a published copy exists, and nothing is queued again.
  if (Operation shared = TRY(shared_decision(db, decision)); shared.id != decision.id) {
    return shared;
  }
  const std::vector<Operation> chain = TRY(undo_chain(db, record, decision));
  const std::string device = TRY(emit_device(db));

  std::optional<Operation> latest;
  // Take a set and an undo of it, with the device order at 41. The set is copied first as order
  // 42, then the undo as 43, whose base becomes the version of copy 42. In the other order the
  // lookup of the base would find no copy.
  for (auto offline = chain.rbegin(); offline != chain.rend(); ++offline) {
    if (Operation shared = TRY(shared_decision(db, *offline)); shared.id != offline->id) {
      latest = std::move(shared);
      continue;
    }
    // Wall and count stay as they were, so the copy competes with the time of the original
    // decision. Only the id part of its version changes, which is why a base has to be translated
    // too.
    Operation copy = *offline;
    if (copy.base) {
      if (const auto base = TRY(published_decision(db, copy.base->id))) {
        copy.base = base->version();
      }
    }
    copy.device = device;
    // Read anew for each copy, because `enqueue` has just moved it on.
    copy.ord = TRY(
        db.one<std::int64_t>("SELECT device_order + 1 FROM sync_local_state WHERE singleton = 1"));
    copy.id = operation_id(device, copy.ord);
    copy.record = record;
    TRY(validate(copy));
    TRY(enqueue(db, library, copy));
    TRY(db.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                   published_key(offline->id), json::write(copy)));
    // The way back, from the copy's id to the offline decision's id.
    TRY(db.execute("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                   fmt::format("companion.decision-history.v1.{}", copy.id),
                   json::write(offline->id)));
    latest = std::move(copy);
  }
  if (!latest) return fail(SyncError::invalid("offline decision"));
  return std::move(*latest);
}

SyncResult<void> emit_existing_photo_decision(sqlite::Connection& db, std::string_view photo,
                                              std::string_view field, const FieldValue& value) {
  const auto decision = TRY(decision_order::current(db, photo, field));
  if (!decision) return emit_after_edit(db, photo, field, kinds::set, value);
  // A decision from a device that is not local has no offline copy to publish.
  if (!TRY(is_local_device(db, decision->device))) return {};
  const std::string record = TRY(canonical_record(db, photo));
  const auto library = TRY(subscribed_library(db, record, field));
  if (!library) return {};
  const Operation published = TRY(publish_offline_decision(db, *library, record, *decision));
  // The published copy is recorded under the canonical record before the known decisions are
  // reconciled.
  TRY(decision_order::remember(db, record, published));
  return reconcile_known_decisions(db, *library, record, field);
}

}  // namespace vorlen::catalog::sync
