#pragma once

#include "base/json/record.h"
#include "catalog/store/lease.h"
#include "catalog/store/migration_error.h"
#include "native/telemetry/vocabulary/names.h"

namespace vorlen::library {

// Reports carry these names, so they never change.
NAMED_ENUM(LibraryErrorCode, not_allowed, invalid_name, exists, not_found, legacy, invalid_catalog,
           unavailable, library_in_use, lock_unavailable, network_catalog, timed_out, busy, damaged,
           needs_recovery, upgrade_failed);

// The error of the library commands. Its message is for the user, and never holds a path.
struct LibraryError {
  LibraryErrorCode code = LibraryErrorCode::unavailable;
  std::string message;
  std::optional<Failure> cause = {};  // Reported in place of what `code` stands for.
  telemetry::LibraryOpenSubreason open_subreason = telemetry::LibraryOpenSubreason::other;
  std::uint64_t room_needed = 0;  // Free bytes that updating the catalog needs on its disk.
  std::optional<catalog::LeaseError::Kind> lease = {};  // Why the library could not be locked.
};
JSON_RECORD(LibraryError, code, message);

Failure classify(const LibraryError& error);

template <class T>
using LibraryResult = Result<T, LibraryError>;

LibraryError unavailable(std::string_view message, std::optional<Failure> cause = std::nullopt);
// For a library that this process left, whose work still holds its lock.
LibraryError still_closing();
LibraryError unusable_folder();
LibraryError not_a_library();
LibraryError unreadable_library(Failure cause);

LibraryError lock_error(const catalog::LeaseError& error);
LibraryError migration_error(const catalog::MigrationError& error);

// For `map_error`: `unavailable` with `message`, caused by the error that it is given.
inline auto unavailable_because(std::string_view message) {
  return [message](const auto& error) { return unavailable(message, classify(error)); };
}

}  // namespace vorlen::library
