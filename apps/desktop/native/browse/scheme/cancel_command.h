#pragma once

#include "base/failure.h"
#include "base/json/record.h"

namespace vorlen::scheme {

// What a command that calls off pictures answers: how many requests it stopped.
struct CancelledRequests {
  std::uint32_t cancelled = 0;
};
JSON_RECORD(CancelledRequests, cancelled);

NAMED_ENUM(PictureCommandErrorCode, bad_request);

struct PictureCommandError {
  PictureCommandErrorCode code = PictureCommandErrorCode::bad_request;
  std::string message;
};
JSON_RECORD(PictureCommandError, code, message);

inline Failure classify(const PictureCommandError&) {
  return Failure::defect(ErrorCode::invalid_input);
}

}  // namespace vorlen::scheme
