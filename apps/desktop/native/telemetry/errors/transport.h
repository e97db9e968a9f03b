#pragma once

#include "base/worker_pool.h"
#include "native/telemetry/errors/dsn.h"
#include "native/telemetry/standing.h"

namespace vorlen::telemetry {

// Posts crash reports and session updates one at a time, each only within the epoch that it is
// given. What the scanner refuses, what finds the queue full and what fails is dropped.
class EpochTransport {
 public:
  EpochTransport(const Standing& standing, Dsn dsn) : standing_(standing), dsn_(std::move(dsn)) {}

  // `type` is "event" or "session". Waits for nothing but the queue's lock.
  void send(std::string_view type, const json::Value& payload, const Epoch& epoch);
  // The same, but drops the report rather than wait for the queue, as reports of a crash must.
  // Answers whether it was taken.
  bool offer(std::string_view type, const json::Value& payload, const Epoch& epoch);
  // Waits until all that was sent before has been dealt with, for at most `limit`.
  void flush(Duration limit);

 private:
  Task delivery(std::string_view type, const json::Value& payload, const Epoch& epoch);
  void deliver(const std::string& envelope, const CancellationToken& epoch_ended);

  const Standing& standing_;
  const Dsn dsn_;
  Instant quiet_until_;  // The service's rate limit; only the worker sees it.
  WorkerPool worker_{"telemetry-errors", 1, 20};
};

// For how long an answer of the service asks us to send no more errors.
std::chrono::seconds pause_asked_by(const net::Response& response);

}  // namespace vorlen::telemetry
