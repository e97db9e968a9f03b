/*
 * Defines the one error type of the sync code and the result type that carries it. Storage, edit
 * and trial errors convert to it implicitly, and it converts implicitly to an edit error, so
 * results can cross both borders without explicit mapping.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "catalog/store/edit_error.h"

namespace vorlen::catalog::sync {

struct SyncError {
  enum class Kind {
    sqlite,
    token,
    edit,
    trial,
    unbound,
    invalid,
    missing_record,
    missing_card_version,
    log_gap,
    ambiguous_library,
    shoot_updating,
  };

  Kind kind;
  std::string message;
  std::optional<EditError> refusal;  // What an `edit` or a `trial` error wraps.

  SyncError(const sqlite::Error& error);
  SyncError(const EditError& error);
  SyncError(const upgrade::TrialError& error);

  static SyncError token(const IoError& error);
  static SyncError unbound();
  static SyncError invalid(std::string_view reason);
  static SyncError missing_record();
  static SyncError missing_card_version();
  static SyncError log_gap(std::int64_t expected, std::int64_t received);
  static SyncError ambiguous_library();
  static SyncError shoot_updating();

  // The error of the edit whose operation could not be recorded.
  operator EditError() const;

 private:
  // Private, so that new errors come from the conversions and named factories above, which pair
  // each kind with its message.
  SyncError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
};

template <class T>
using SyncResult = Result<T, SyncError>;

}  // namespace vorlen::catalog::sync
