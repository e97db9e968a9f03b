/*
 * Defines the one error type that the settings commands share, and how it is counted as a general
 * failure. The interface receives only the code and the message; `classify` uses the code, or a
 * more exact cause where one was given.
 */
#pragma once

#include "base/failure.h"
#include "base/json/record.h"

namespace vorlen::settings {

NAMED_ENUM(SettingsErrorCode, not_saved, not_allowed, overlaps_source, unavailable, unreadable);

struct SettingsError {
  SettingsErrorCode code = SettingsErrorCode::unavailable;
  std::string message;
  // Left out of the JSON record below, so it never reaches the interface.
  std::optional<Failure> cause = {};  // Reported in place of what `code` stands for.

  static SettingsError not_saved() {
    return {SettingsErrorCode::not_saved, "the setting was not saved"};
  }
  static SettingsError unreadable() {
    return {SettingsErrorCode::unreadable, "the setting could not be read"};
  }
};
JSON_RECORD(SettingsError, code, message);

// A given cause wins over the code. Otherwise `not_saved` and `unreadable` count as io,
// `unavailable` as itself, and the remaining `not_allowed` and `overlaps_source` as permission
// denied.
inline Failure classify(const SettingsError& error) {
  if (error.cause) return *error.cause;
  if (error.code == SettingsErrorCode::not_saved || error.code == SettingsErrorCode::unreadable)
    return Failure::expected(ErrorCode::io);
  return Failure::expected(error.code == SettingsErrorCode::unavailable
                               ? ErrorCode::unavailable
                               : ErrorCode::permission_denied);
}

template <class T>
using SettingsResult = Result<T, SettingsError>;

}  // namespace vorlen::settings
