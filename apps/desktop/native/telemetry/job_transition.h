#pragma once

#include <string>
#include <variant>

#include "base/failure.h"
#include "native/telemetry/vocabulary/names.h"

namespace vorlen::sqlite {
class Connection;
}

namespace vorlen::telemetry::jobs {

// The job was created, or started again after it had ended.
struct Started {};
// A period of active work begins.
struct AttemptStarted {
  AttemptReason reason;
};
struct AttemptEnded {
  AttemptEndReason reason;
};
// The job is found as it was when the application last stopped.
struct Interrupted {};
// The job is taken up again; an attempt that was left open ends as interrupted.
struct Resumed {};
struct Completed {};
struct Failed {
  Failure failure;
};
struct Cancelled {};
struct Discarded {};

using Transition = std::variant<Started, AttemptStarted, AttemptEnded, Interrupted, Resumed,
                                Completed, Failed, Cancelled, Discarded>;

struct ImportJob {
  std::int64_t id;
};
struct HandoffJob {
  std::string uid;
};

// A job with a row in the catalog.
using DurableJob = std::variant<ImportJob, HandoffJob>;

}  // namespace vorlen::telemetry::jobs
