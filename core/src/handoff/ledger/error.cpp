/*
 * Gives ledger code one error type that also takes in the errors of the layers below. The
 * converting constructors let `TRY` pass those errors on; destination and SQL errors are kept
 * whole beside the message, while a recipe error leaves only its text.
 */
#include "handoff/ledger/error.h"

namespace vorlen::handoff {
namespace {

using Kind = LedgerError::Kind;

std::string_view message_of(Kind kind) {
  switch (kind) {
    case Kind::preset_limit: return "invalid hand-off input: preset list limit reached";
    case Kind::not_found: return "hand-off record not found";
    case Kind::conflict: return "hand-off record already exists or changed";
    case Kind::invalid_transition: return "invalid hand-off state transition";
    case Kind::retry_limit_reached: return "automatic offline retry limit reached";
    case Kind::closed: return "the library of the hand-off has been left";
    // Left open at the end for `invalid` to complete: "job fields" gives "invalid hand-off input:
    // job fields".
    default: return "invalid hand-off input: ";
  }
}

}  // namespace

LedgerError::LedgerError(Kind kind) : kind(kind), message(message_of(kind)) {}

LedgerError::LedgerError(const DestinationError& error)
    : kind(Kind::destination), message(error.message()), destination(error) {}

LedgerError::LedgerError(const sqlite::Error& error)
    : kind(Kind::sqlite), message(error.message), sql(error) {}

LedgerError::LedgerError(const RecipeError& error) : kind(Kind::recipe), message(error.message()) {}

LedgerError LedgerError::invalid(std::string_view input) {
  LedgerError error(Kind::invalid);
  error.message += input;
  return error;
}

LedgerResult<void> changed_one(SqlResult<std::int64_t> changed, Kind otherwise) {
  // A statement that fails keeps its SQL error; `otherwise` is for one that ran but changed no
  // row, or more than one.
  if (TRY(std::move(changed)) != 1) return fail(otherwise);
  return {};
}

}  // namespace vorlen::handoff
