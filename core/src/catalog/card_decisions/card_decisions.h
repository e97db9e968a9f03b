#pragma once

#include <string_view>

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Decisions that the phone made about files still on a camera card. Each is known by the content
// hash of its file, and waits in `card_decisions` until a photo with that content is imported.
namespace vorlen::catalog::card_decisions {

// The stored value of one field, as it travels; none when the decision is unknown.
sync::SyncResult<sync::FieldValue> current_value(sqlite::Connection& db, std::string_view uid,
                                                 std::string_view field);

// Writes one field, making the decision if it is new. What a card tells about its file is written
// once and can only be repeated.
sync::SyncResult<void> apply_field(sqlite::Connection& db, std::string_view library,
                                   std::string_view uid, std::string_view field,
                                   const sync::FieldValue& value);

}  // namespace vorlen::catalog::card_decisions
