#pragma once

#include <string>

#include "base/sqlite/error.h"

namespace vorlen::import::pairing {

struct RepairError {
  Failure failure;
  std::string message;

  // From a failure of the catalog, of the disk or of the safety copy.
  template <ReportableError Cause>
  RepairError(const Cause& cause) : failure(classify(cause)), message(cause.message) {}
  RepairError(Failure kind, std::string text) : failure(kind), message(std::move(text)) {}

  static RepairError cancelled() { return {Failure::expected(ErrorCode::cancelled), "cancelled"}; }
};

template <class T>
using RepairResult = Result<T, RepairError>;

}  // namespace vorlen::import::pairing
