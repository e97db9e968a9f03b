#pragma once

#include "native/telemetry/analytics.h"

namespace vorlen::telemetry::jobs {

// What has been reported of one run of a job. A durable job keeps it in its row, where it is
// committed before its events are sent, so that no event is ever produced twice.
struct Record {
  std::string id;
  std::string epoch;  // The job epoch in which the run began.
  std::uint32_t attempt = 0;
  bool ended = true;  // No attempt is open.
  bool terminal = false;
  std::uint64_t created_ms = 0;
  std::uint64_t attempt_ms = 0;
  std::uint64_t active_ms = 0;
  std::string release;
};
JSON_RECORD_WITH(Record, strict, id, epoch, attempt, ended, terminal, created_ms, attempt_ms,
                 active_ms, release);

struct Emission {
  EventInput event;
  JobStamp stamp;
};

// The circumstances of a transition.
struct Moment {
  JobKind kind;
  std::optional<std::string> job_epoch;  // None while jobs are not reported.
  std::uint64_t now_ms;
  std::string release;

  // A record of another epoch, or a month old, is not carried on.
  bool continues(const Record& record) const;
};

// Applies one transition, which may make or drop the record, and answers its events in order.
std::vector<Emission> advance(std::optional<Record>& record, const Transition& transition,
                              const Moment& moment);

}  // namespace vorlen::telemetry::jobs
