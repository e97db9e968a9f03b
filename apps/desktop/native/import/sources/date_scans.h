#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/guarded.h"
#include "import/shoots/days.h"
#include "native/library/boundary_error.h"

namespace vorlen::import_ipc {

// The capture dates that were read for each source token, until its import starts.
class DateScans {
 public:
  explicit DateScans(const Clock& clock = system_clock()) : clock_(clock) {}

  // Starts a read in place of any earlier one of this token, and forgets what is ten minutes old.
  CancellationToken begin(const std::string& token);
  // Keeps the scan unless its read was cancelled.
  void finish(const std::string& token, const CancellationToken& read, import::CaptureScan scan);
  // The days of the token's kept scan.
  BoundaryResult<import::DayGrouping> grouping(const std::string& token,
                                               std::uint8_t boundary_hour) const;

  // Stops a read that is running. A scan that was kept before stays.
  void cancel(const std::string& token);
  void discard(const std::string& token);

 private:
  struct DateEntry {
    std::shared_ptr<const import::CaptureScan> scan;
    CancellationToken cancellation;
    Instant started;
  };

  const Clock& clock_;
  Guarded<std::map<std::string, DateEntry>> entries_;
};

}  // namespace vorlen::import_ipc
