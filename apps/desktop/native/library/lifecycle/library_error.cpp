/*
 * Turns failures met while a library is locked, opened or updated into a `LibraryError` with a
 * message for the user, and turns such an error back into a `Failure` for reports. `lock_error`
 * and `migration_error` choose by the kind of error, and the sqlite kind goes on to a choice by
 * its cause's code. `classify` runs the other way. No state is kept here, so the functions may be
 * called in any order.
 */
#include "native/library/lifecycle/library_error.h"

namespace vorlen::library {
namespace {

LibraryError busy_library(Failure cause) {
  return {LibraryErrorCode::busy, "This library is busy. Wait a moment, then try again.", cause};
}

LibraryError sqlite_open_error(Failure cause) {
  switch (cause.code) {
    case ErrorCode::conflict: return busy_library(cause);
    case ErrorCode::corrupt_data:
      return {LibraryErrorCode::damaged,
              "This library's catalog is damaged. Locate another copy or a backup.", cause};
    case ErrorCode::cancelled:
    case ErrorCode::database:
      return {LibraryErrorCode::invalid_catalog, "This library could not be opened.", cause};
    // Any other code, such as `permission_denied`, counts as trouble with the files and answers
    // `unavailable`.
    default: return unreadable_library(cause);
  }
}

}  // namespace

Failure classify(const LibraryError& error) {
  // The cause wins because it is more exact: a `read_only` lease becomes `lock_unavailable`, which
  // alone would mean `unavailable`, but its cause makes this `permission_denied`.
  if (error.cause) return *error.cause;
  using enum LibraryErrorCode;
  switch (error.code) {
    case not_allowed: return Failure::expected(ErrorCode::permission_denied);
    case invalid_name: return Failure::expected(ErrorCode::invalid_input);
    case not_found: return Failure::expected(ErrorCode::file_missing);
    case network_catalog: return Failure::expected(ErrorCode::network_catalog);
    case timed_out: return Failure::expected(ErrorCode::timeout);
    case upgrade_failed: return Failure::defect(ErrorCode::database);
    case exists:
    case library_in_use:
    case busy: return Failure::expected(ErrorCode::conflict);
    case unavailable:
    case lock_unavailable: return Failure::expected(ErrorCode::unavailable);
    case legacy:
    case invalid_catalog:
    case damaged:
    case needs_recovery: return Failure::expected(ErrorCode::corrupt_data);
  }
  // A code added to the enum needs a case above: reaching this line is undefined behaviour.
  std::unreachable();
}

LibraryError unavailable(std::string_view message, std::optional<Failure> cause) {
  return {LibraryErrorCode::unavailable, std::string(message), cause};
}

LibraryError still_closing() {
  return {LibraryErrorCode::busy, "This library is still closing. Wait a moment, then try again."};
}

LibraryError unusable_folder() {
  return {LibraryErrorCode::not_allowed, "That folder cannot be used."};
}

LibraryError not_a_library() {
  return {LibraryErrorCode::invalid_catalog, "That is not a Vorlen library."};
}

LibraryError unreadable_library(Failure cause) {
  return unavailable(
      "Vorlen couldn't read this library's files. Check the drive and folder access, then try "
      "again.",
      cause);
}

LibraryError lock_error(const catalog::LeaseError& error) {
  using enum catalog::LeaseError::Kind;
  // The lambda lets each kind return its own error, while `lease` is still set in one place below.
  LibraryError refused = [&]() -> LibraryError {
    std::string message(error.message());
    switch (error.kind) {
      case network_volume: return {LibraryErrorCode::network_catalog, std::move(message)};
      // `unavailable` copies the message from a view, so nothing is moved here. Without a cause, a
      // default `IoError` is classified instead.
      case disk_unchecked: return unavailable(message, classify(error.cause.value_or(IoError())));
      case held: return {LibraryErrorCode::library_in_use, std::move(message)};
      case lock_failed: return {LibraryErrorCode::lock_unavailable, std::move(message)};
      case not_writable:
      case read_only:
        return {LibraryErrorCode::lock_unavailable, std::move(message),
                Failure::expected(ErrorCode::permission_denied)};
    }
    std::unreachable();
  }();
  // Three kinds share the code `lock_unavailable`; this field still tells them apart.
  refused.lease = error.kind;
  return refused;
}

LibraryError migration_error(const catalog::MigrationError& error) {
  using Kind = catalog::MigrationError::Kind;
  if (error.kind == Kind::sqlite) return sqlite_open_error(error.cause);
  if (error.kind == Kind::wrong_application_id) return not_a_library();
  if (error.kind == Kind::needs_recovery) {
    return {LibraryErrorCode::needs_recovery, "This library needs recovery before it can open."};
  }
  // Comes before the answers below, so that a conflict during an update reads as busy and not as a
  // failed upgrade.
  if (error.cause.code == ErrorCode::conflict) return busy_library(error.cause);
  if (error.kind == Kind::no_room) {
    LibraryError full{LibraryErrorCode::upgrade_failed,
                      "Vorlen backs up this library's catalog before updating it for this version, "
                      "and its drive does not have room for the backup. Free up space, then try "
                      "again.",
                      error.cause};
    // Stays 0 in the other errors made here.
    full.room_needed = error.room_needed;
    return full;
  }
  return {LibraryErrorCode::upgrade_failed,
          "Vorlen couldn't update this library for this version. Try again.", error.cause};
}

}  // namespace vorlen::library
