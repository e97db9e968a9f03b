/*
 * Gives each kind of error a fixed text, except `location`, which passes on the text of the
 * `LocationError` that it carries.
 */
#include "handoff/destinations/error.h"

namespace vorlen::handoff {

std::string DestinationError::message() const {
  switch (kind) {
    case Kind::location:
      // The constructor that takes a kind alone allows `location` without a `LocationError`;
      // `damaged` stands in then, where `value()` would throw.
      return std::string(message_of(location.value_or(files::LocationError::damaged)));
    case Kind::unknown_token: return "destination token is unknown";
    case Kind::consent_required: return "the exact destination folder set has not been confirmed";
    case Kind::shoot_root_invalid: return "the shoot has no verified common root";
    case Kind::no_space: return "the destination has insufficient free space";
    case Kind::probe_denied: return "destination probe was denied";
    case Kind::not_supported_yet: return "not supported yet on Windows";
    case Kind::name_rules_unavailable: return "destination name rules could not be checked";
    case Kind::reservations: return "reservation capacity reached";
    case Kind::listing_unavailable: return "destination listing could not be read";
    case Kind::source_roots_unavailable: return "catalog source roots could not be read";
    case Kind::adjacent_folders_mismatch:
      return "adjacent folders do not match this job's originals";
    case Kind::resume_job_mismatch: return "the resumed token does not belong to this ledger job";
  }
  // Every kind returns above, so a new kind needs its own case: reaching this line is undefined
  // behaviour.
  std::unreachable();
}

}  // namespace vorlen::handoff
