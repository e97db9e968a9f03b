#pragma once

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Recording local edits for the phone companion. Both calls belong in the edit's own transaction,
// so that an edit and its operation are committed together or not at all.
namespace vorlen::catalog::sync {

// Queues a change of a record that syncs, unless it repeats what is queued. A cull or rotation also
// becomes the photo's current decision, whether it syncs or not.
SyncResult<void> emit_after_edit(sqlite::Connection& db, std::string_view record,
                                 std::string_view field, std::string_view kind,
                                 const FieldValue& value);

// Queues the facts of a synced photo that its cloud library has not been told yet.
SyncResult<void> emit_photo_metadata(sqlite::Connection& db, std::string_view photo_uid);

}  // namespace vorlen::catalog::sync
