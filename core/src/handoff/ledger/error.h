#pragma once

#include "base/sqlite/error.h"
#include "handoff/destinations/error.h"
#include "handoff/plan/recipe.h"

namespace vorlen::handoff {

struct LedgerError {
  enum class Kind {
    destination,
    sqlite,
    recipe,
    invalid,  // An argument failed its check before any statement ran.
    preset_limit,
    not_found,
    conflict,  // The row is taken, or no longer as the caller saw it.
    invalid_transition,
    retry_limit_reached,
    closed,  // The library has been left, and the ledger with it.
  };

  Kind kind;
  std::string message;
  std::optional<DestinationError> destination;
  std::optional<sqlite::Error> sql;

  // Only for the kinds that carry nothing.
  LedgerError(Kind kind);
  LedgerError(const DestinationError& error);
  LedgerError(const sqlite::Error& error);
  LedgerError(const RecipeError& error);
  static LedgerError invalid(std::string_view input);
};

template <class T>
using LedgerResult = Result<T, LedgerError>;

// Every write is guarded by the state that its caller expects, and must change exactly one row.
LedgerResult<void> changed_one(SqlResult<std::int64_t> changed, LedgerError::Kind otherwise);

}  // namespace vorlen::handoff
