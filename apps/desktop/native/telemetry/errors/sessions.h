#pragma once

#include "native/telemetry/errors/transport.h"

namespace vorlen::telemetry {

NAMED_ENUM(SessionStatus, ok, exited, crashed, abnormal);

// A running session. It is also kept in a file, by which the next launch tells a run that vanished.
struct SessionMarker {
  struct Time {
    std::int64_t secs_since_epoch = 0;
    std::uint32_t nanos_since_epoch = 0;
  };

  std::string sid;
  Time started;
  std::string release;
  std::string environment;
  // Changes with the consent, so that a run from before a change is never reported.
  std::string consent_epoch;
};

// Release health: one session for each run and epoch while error reports are on. Its owner guards
// it.
class Sessions {
 public:
  // `transport` is null in a build that sends no error reports.
  Sessions(const Standing& standing, const Path& folder, EpochTransport* transport);

  // At launch, with reports allowed or not. If the last run vanished, this reports its session as
  // abnormal and answers its release.
  std::optional<std::string> configure(bool allowed, const Epoch& epoch);
  // Ends the running session and, if the new epoch allows reports, begins another.
  void sync_epoch(const Epoch& epoch);
  void count_error() { ++errors_; }
  // For good.
  void close(SessionStatus status);

 private:
  std::optional<std::string> stored_consent_epoch() const;
  std::optional<std::string> new_consent_epoch() const;
  bool has_vanished(const SessionMarker& marker, const std::string& consent_epoch) const;
  void start(const std::optional<std::string>& consent_epoch);
  void finish(SessionStatus status);
  void send(const SessionMarker& marker, SessionStatus status) const;

  const Standing& standing_;
  const Path marker_file_;
  const Path consent_file_;
  EpochTransport* transport_;
  Epoch epoch_;
  std::optional<SessionMarker> running_;
  std::uint64_t errors_ = 0;
  bool closed_ = false;
};

}  // namespace vorlen::telemetry
