/*
 * Builds the errors of the backup steps, each with the path in its message and a cause that
 * `classify` later hands on.
 */
#include "catalog/store/migration_error.h"

#include <fmt/core.h>

namespace vorlen::catalog {

MigrationError MigrationError::backup(const Path& path, const sqlite::Error& error) {
  return {Kind::backup, fmt::format("backup to {} failed: {}", path.native(), error.message),
          classify(error)};
}

MigrationError MigrationError::no_room(const Path& path, std::uint64_t needed,
                                       std::uint64_t available) {
  MigrationError error{
      Kind::no_room,
      fmt::format("backup to {} needs {} bytes, and {} are free", path.native(), needed, available),
      Failure::expected(ErrorCode::disk_full)};
  // Kept as a number beside the message, so that a caller need not parse the text.
  error.room_needed = needed;
  return error;
}

MigrationError MigrationError::backup_file(const Path& path, const IoError& error) {
  return {Kind::backup_file,
          fmt::format("backup file operation on {} failed: {}", path.native(), error.message),
          classify(error)};
}

// There is no underlying error to classify here, so the cause stays at its default,
// `corrupt_data`.
MigrationError MigrationError::backup_unverified(const Path& path, std::string_view why) {
  return {Kind::backup_unverified,
          fmt::format("backup at {} failed verification: {}", path.native(), why)};
}

}  // namespace vorlen::catalog
