#pragma once

#include <concepts>

#include "base/io_error.h"
#include "base/named_enum.h"

namespace vorlen {

// An `expected` failure is part of life, such as a pulled card; a `defect` is our fault.
NAMED_ENUM(ErrorClass, expected, defect);

// The codes that all areas share when they report a failure.
NAMED_ENUM(ErrorCode, cancelled, card_removed, disk_full, permission_denied, file_missing,
           not_found, library_unavailable, invalid_input, unavailable, io, database, decode,
           network, network_catalog, timeout, conflict, corrupt_data, panic, internal);

// How an error is reported. It holds no text, so it can never leak a name or a path.
struct Failure {
  ErrorClass error_class = ErrorClass::defect;
  ErrorCode code = ErrorCode::internal;

  static constexpr Failure expected(ErrorCode code) { return {ErrorClass::expected, code}; }
  static constexpr Failure defect(ErrorCode code) { return {ErrorClass::defect, code}; }

  bool operator==(const Failure&) const = default;
};

// An error type says how it is reported through an overload of `classify` beside it.
template <class E>
concept ReportableError = requires(const E& error) {
  { classify(error) } -> std::same_as<Failure>;
};

Failure classify(const IoError& error);

}  // namespace vorlen
