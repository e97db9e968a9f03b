/*
 * Builds the sync errors with their messages and converts them back into the edit error that a
 * caller of an edit receives. An error that began as a refused edit or an upgrade trial keeps the
 * original in `refusal`, so the way back loses nothing.
 */
#include "catalog/sync/error.h"

#include <fmt/core.h>

namespace vorlen::catalog::sync {

SyncError::SyncError(const sqlite::Error& error)
    : SyncError(Kind::sqlite, "sqlite: " + error.message) {}

SyncError::SyncError(const EditError& error)
    : kind(Kind::edit), message("catalog edit: " + error.message), refusal(error) {}

// `refusal` is filled first because the message is read from it.
SyncError::SyncError(const upgrade::TrialError& error) : kind(Kind::trial), refusal(error) {
  message = "sync is unavailable during the upgrade trial: " + refusal->message;
}

SyncError SyncError::token(const IoError& error) {
  return {Kind::token, "installation token: " + error.message};
}

SyncError SyncError::unbound() {
  return {Kind::unbound, "the installation is not bound to this catalog connection"};
}

SyncError SyncError::invalid(std::string_view reason) {
  return {Kind::invalid, fmt::format("invalid operation: {}", reason)};
}

SyncError SyncError::missing_record() {
  return {Kind::missing_record, "record is missing"};
}

SyncError SyncError::missing_card_version() {
  return {Kind::missing_card_version, "card merge version is missing"};
}

SyncError SyncError::log_gap(std::int64_t expected, std::int64_t received) {
  return {Kind::log_gap, fmt::format("log gap: expected {}, got {}", expected, received)};
}

SyncError SyncError::ambiguous_library() {
  return {Kind::ambiguous_library, "more than one cloud library owns this record"};
}

SyncError SyncError::shoot_updating() {
  return {Kind::shoot_updating, EditError(EditErrorCode::sync_updating).message};
}

// A wrapped refusal goes out unchanged, without the sync prefix in `message`. Of the rest, only a
// shoot being updated keeps its own code; the others become `sync_failed`, with `sync_unbound`
// telling a missing binding apart.
SyncError::operator EditError() const {
  if (refusal) return *refusal;
  if (kind == Kind::shoot_updating) return EditErrorCode::sync_updating;
  EditError error(EditErrorCode::sync_failed, "sync operation: " + message);
  error.sync_unbound = kind == Kind::unbound;
  return error;
}

}  // namespace vorlen::catalog::sync
