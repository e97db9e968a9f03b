#pragma once

#include <memory>

#include "native/bridge/reporting.h"
#include "native/platform/scheme.h"
#include "native/telemetry/vocabulary/names.h"

namespace vorlen::scheme {

using telemetry::Protocol;

// The answer to one request, to be given from any thread. Copies share it, and only the first
// `send` counts. The page gets a 500 when the last copy goes unanswered, or in place of a response
// whose headers cannot be sent. Failures, and the time that some of the answers take, are reported.
class Reply {
 public:
  Reply(platform::SchemeResponder responder, Protocol protocol);

  void send(platform::SchemeResponse response) const;

 private:
  class Pending;
  std::shared_ptr<Pending> pending_;
};

// Work for a pool, whose panic costs no more than the request that it was for.
inline Task as_job(JobKind kind, Task work) {
  return [kind, work = std::move(work)]() mutable { reported::survive(kind, std::move(work)); };
}

}  // namespace vorlen::scheme
