/*
 * Carries either a failure of the destinations themselves or a `LocationError` from the files
 * layer in one type, whose implicit constructors let code fail with either.
 */
#pragma once

#include "files/locations.h"

namespace vorlen::handoff {

struct DestinationError {
  enum class Kind {
    location,
    unknown_token,
    consent_required,
    shoot_root_invalid,
    no_space,
    probe_denied,
    not_supported_yet,
    name_rules_unavailable,
    reservations,
    listing_unavailable,
    source_roots_unavailable,
    adjacent_folders_mismatch,
    resume_job_mismatch,
  };

  Kind kind;
  // Set by the constructor from a `LocationError`; empty for the other kinds, for which
  // `is_offline` is therefore false.
  std::optional<files::LocationError> location;

  DestinationError(Kind kind) : kind(kind) {}
  DestinationError(files::LocationError error) : kind(Kind::location), location(error) {}

  // The folder's drive is not connected.
  bool is_offline() const { return location == files::LocationError::unavailable; }
  std::string message() const;

  bool operator==(const DestinationError&) const = default;
};

template <class T>
using DestinationResult = Result<T, DestinationError>;

}  // namespace vorlen::handoff
