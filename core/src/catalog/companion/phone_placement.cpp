#include "catalog/companion/phone_placement.h"

#include "catalog/sync/apply.h"
#include "catalog/sync/held.h"

namespace vorlen::catalog::phone_placement {
namespace {

const json::Value* member(const json::Value& object, std::string_view key) {
  const auto* members = std::get_if<json::Object>(&object.data());
  if (!members) return nullptr;
  for (const json::Member& entry : *members) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

}  // namespace

bool is_phone_record(const json::Value& snapshot) {
  const json::Value* shoots = member(snapshot, "_shoots");
  const auto* list = shoots ? std::get_if<json::Array>(&shoots->data()) : nullptr;
  if (!list) return false;
  for (const json::Value& shoot : *list) {
    const json::Value* origin = member(shoot, "origin");
    if (origin && origin->as_string() && *origin->as_string() == "phone") return true;
  }
  return false;
}

companion::CompanionResult<void> materialize_join(sqlite::Connection& db, const Path& installation,
                                                  std::string_view library, std::string_view record,
                                                  const json::Value& snapshot) {
  (void)db, (void)installation, (void)library, (void)record, (void)snapshot;
  return fail(companion::CompanionError(companion::CompanionError::Kind::placement,
                                        "photos taken on the phone cannot be placed here yet"));
}

companion::CompanionResult<void> retry_held(sqlite::Connection& db, std::string_view library,
                                            std::string_view record) {
  for (const std::int64_t seq : TRY(sync::held_missing_record_sequences(db, library, record))) {
    TRY(sync::reapply_held(db, library, seq));
  }
  return {};
}

}  // namespace vorlen::catalog::phone_placement
