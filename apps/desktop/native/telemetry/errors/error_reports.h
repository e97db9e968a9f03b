#pragma once

#include "native/telemetry/errors/error_event.h"
#include "native/telemetry/errors/sessions.h"

namespace vorlen::telemetry {

// Crash reports and release health. It sends only with consent, a DSN, and in no development build.
class ErrorReports {
 public:
  explicit ErrorReports(const Standing& standing);

  // Once the consent of this launch is in place.
  void start();
  void epoch_changed(const Epoch& epoch);
  // Ends the session and gives what is waiting a second to leave.
  void close(SessionStatus status);

  // Answers the report's id if it is on its way. At most 60 a minute are.
  reported::EventId report(const ErrorEvent& event);
  // Reports the exception that this thread is handling, and what became of it. No budget stops
  // this.
  void report_panic(std::optional<JobKind> job, bool fatal);
  void add_breadcrumb(ContentStep step);

 private:
  bool is_active() const;
  reported::EventId capture(const ErrorEvent& event);

  const Standing& standing_;
  Budget budget_;
  std::unique_ptr<EpochTransport> transport_;
  Guarded<std::optional<Sessions>> sessions_;
  Guarded<std::vector<Breadcrumb>> breadcrumbs_;
};

}  // namespace vorlen::telemetry
