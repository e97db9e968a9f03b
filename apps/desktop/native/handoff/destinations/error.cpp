/*
 * Translates errors of the destination core into the codes that the commands answer, and those
 * codes into failures for reporting. An error first goes through `wire_code`, which hands any
 * location to `location_code`; `classify` later takes the resulting code and decides whether it
 * counts as expected or as a defect.
 */
#include "native/handoff/destinations/error.h"

namespace vorlen::handoff {
namespace {

using enum HandoffDestinationError;

HandoffDestinationError location_code(files::LocationError error) {
  switch (error) {
    case files::LocationError::unavailable: return destination_unavailable;
    case files::LocationError::changed: return destination_changed;
    case files::LocationError::cannot_publish_safely: return destination_cannot_rename_safely;
    case files::LocationError::probe_cleanup: return destination_cannot_publish;
    // Location errors without a code of their own are told as a plain refusal.
    default: return destination_refused;
  }
}

}  // namespace

Failure classify(HandoffDestinationError code) {
  switch (code) {
    case no_catalog_open: return Failure::expected(ErrorCode::library_unavailable);
    case source_not_found: return Failure::expected(ErrorCode::file_missing);
    case destination_refused: return Failure::expected(ErrorCode::permission_denied);
    case destination_changed: return Failure::expected(ErrorCode::conflict);
    case destination_cannot_rename_safely:
    case destination_cannot_publish: return Failure::expected(ErrorCode::io);
    case destination_full: return Failure::expected(ErrorCode::disk_full);
    case destination_not_answering: return Failure::expected(ErrorCode::timeout);
    case destination_unavailable:
    case consent_required:
    case not_supported_yet: return Failure::expected(ErrorCode::unavailable);
    // A malformed request or an unknown token counts as a defect, unlike a full drive or a missing
    // consent, which are expected in normal use.
    case invalid_request:
    case token_unknown: return Failure::defect(ErrorCode::invalid_input);
    case host_action_failed: return Failure::defect(ErrorCode::internal);
  }
  // The switch has no default and names every code, so a new code needs a case above: running into
  // this line is undefined behaviour.
  std::unreachable();
}

HandoffDestinationError wire_code(const DestinationError& error) {
  using Kind = DestinationError::Kind;
  // The location wins over the kind: an error of kind `no_space` whose location is `changed` gives
  // `destination_changed`, not `destination_full`.
  if (error.location) return location_code(*error.location);
  switch (error.kind) {
    case Kind::unknown_token: return token_unknown;
    case Kind::consent_required: return consent_required;
    case Kind::no_space: return destination_full;
    case Kind::probe_denied:
    case Kind::name_rules_unavailable: return destination_cannot_publish;
    case Kind::not_supported_yet: return not_supported_yet;
    default: return destination_refused;
  }
}

}  // namespace vorlen::handoff
