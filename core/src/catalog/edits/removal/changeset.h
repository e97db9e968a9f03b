#pragma once

#include <functional>

#include "base/bytes.h"
#include "catalog/store/edit_error.h"

// SQLite's record of every row that some work changed, cascades and triggers included. The search
// indexes and the revision counters are left out: they follow the rows, and never go back.
namespace vorlen::catalog {

// Runs `work` inside the caller's transaction. `history_too_large` if the record would be longer
// than `max_bytes`.
Edited<Bytes> record_changeset(sqlite::Connection& db, std::size_t max_bytes,
                               const std::function<SqlResult<void>()>& work);

SqlResult<Bytes> invert_changeset(ByteView changeset);

// Rows end up as the changeset says, whatever they held. One that breaks a constraint fails it.
// It runs in the caller's transaction without a savepoint of its own, which would make SQLite keep
// every page that each row's statement touches a second time; a caller whose apply fails rolls the
// whole transaction back.
SqlResult<void> apply_changeset_in(sqlite::Connection& db, ByteView changeset,
                                   std::string_view except_table = {});

}  // namespace vorlen::catalog
