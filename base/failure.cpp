/*
 * Maps an I/O error to the failure reported for it, as expected for every kind.
 */
#include "base/failure.h"

namespace vorlen {

Failure classify(const IoError& error) {
  switch (error.kind) {
    case IoErrorKind::not_found: return Failure::expected(ErrorCode::file_missing);
    case IoErrorKind::permission_denied:
    case IoErrorKind::read_only: return Failure::expected(ErrorCode::permission_denied);
    case IoErrorKind::timed_out: return Failure::expected(ErrorCode::timeout);
    case IoErrorKind::storage_full:
    case IoErrorKind::quota_exceeded: return Failure::expected(ErrorCode::disk_full);
    // A kind that is not listed above still compiles and is reported as plain `io`.
    default: return Failure::expected(ErrorCode::io);
  }
}

}  // namespace vorlen
