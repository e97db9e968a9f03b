/*
 * Turns trial and file failures into root errors, each with a code and a message.
 */
#include "catalog/roots/root_error.h"

namespace vorlen::catalog {

// Codes are matched by name; one without a namesake becomes `root_catalog_failed`, its message
// kept.
RootError::RootError(const upgrade::TrialError& error)
    : RootError(from_name<RootErrorCode>(error.code()).value_or(RootErrorCode::root_catalog_failed),
                error.message) {}

RootError RootError::not_found() {
  return {RootErrorCode::root_not_found, "root id does not exist"};
}

RootError RootError::unreachable_target(const IoError& error) {
  if (error.kind == IoErrorKind::not_found) {
    return {RootErrorCode::relink_target_missing, "the chosen location is no longer there"};
  }
  // Every kind but `not_found` ends here.
  return {RootErrorCode::relink_target_unopenable, "the chosen location cannot be opened"};
}

}  // namespace vorlen::catalog
