#pragma once

#include <string>

#include "base/sqlite/error.h"
#include "files/descriptor.h"

namespace vorlen::catalog {

// Why a catalog could not be opened, brought up to date, backed up or restored.
struct MigrationError {
  enum class Kind {
    sqlite,
    wrong_application_id,
    needs_recovery,  // From a newer version, or with a history of migrations that is not ours.
    step,
    backup,
    backup_file,
    backup_unverified,
    restore,
    no_room,  // The backup would not fit on the library's disk.
  };

  Kind kind;
  std::string message;
  Failure cause = Failure::expected(ErrorCode::corrupt_data);
  std::uint64_t room_needed = 0;  // Of `no_room`: the free bytes that a backup needs.

  MigrationError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
  MigrationError(Kind kind, std::string message, Failure cause)
      : kind(kind), message(std::move(message)), cause(cause) {}
  MigrationError(const sqlite::Error& error)
      : MigrationError(Kind::sqlite, "sqlite error: " + error.message, classify(error)) {}

  static MigrationError backup(const Path& path, const sqlite::Error& error);
  static MigrationError backup_file(const Path& path, const IoError& error);
  static MigrationError backup_unverified(const Path& path, std::string_view why);
  static MigrationError no_room(const Path& path, std::uint64_t needed, std::uint64_t available);
};

inline Failure classify(const MigrationError& error) {
  return error.cause;
}

template <class T>
using Migrated = Result<T, MigrationError>;

}  // namespace vorlen::catalog
