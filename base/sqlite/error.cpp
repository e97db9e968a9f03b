/*
 * Sorts SQLite failures by primary code, the low byte of the extended one, so every variant of a
 * code gets one answer: 2067, a unique violation, is 0x813 and counts as 0x13, SQLITE_CONSTRAINT.
 */
#include "base/sqlite/error.h"

#include <sqlite3.h>

namespace vorlen::sqlite {

bool Error::is_busy() const {
  return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED;
}

bool Error::is_interrupted() const {
  return primary_code() == SQLITE_INTERRUPT;
}

bool Error::is_full() const {
  return primary_code() == SQLITE_FULL;
}

bool Error::is_constraint() const {
  return primary_code() == SQLITE_CONSTRAINT;
}

Failure classify(const Error& error) {
  switch (error.primary_code()) {
    case SQLITE_PERM:
    case SQLITE_READONLY: return Failure::expected(ErrorCode::permission_denied);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::expected(ErrorCode::conflict);
    case SQLITE_NOMEM: return Failure::expected(ErrorCode::unavailable);
    case SQLITE_INTERRUPT: return Failure::expected(ErrorCode::cancelled);
    case SQLITE_IOERR:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS: return Failure::expected(ErrorCode::io);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Failure::expected(ErrorCode::corrupt_data);
    case SQLITE_FULL: return Failure::expected(ErrorCode::disk_full);
    case SQLITE_CANTOPEN: return Failure::expected(ErrorCode::library_unavailable);
    // Constraint violations and code 0, for failures that are not SQLite's own, end here too. A
    // caller that expects either has to test for it before classifying.
    default: return Failure::defect(ErrorCode::database);
  }
}

}  // namespace vorlen::sqlite
