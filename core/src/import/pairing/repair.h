#pragma once

#include "base/clock.h"
#include "import/pairing/probes.h"
#include "import/pairing/repair_error.h"

// Brings the links of a whole library in line with the pairing rule, once, while the user works.
namespace vorlen::import::pairing {

struct RepairReport {
  std::uint64_t examined = 0;
  std::uint64_t linked = 0;
  std::uint64_t unpaired = 0;
  std::uint64_t ambiguous = 0;
  std::uint64_t conflicts = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> conflict_samples;  // The first 1000.
  std::uint64_t probes_with_time = 0;
  std::uint64_t probes_failed = 0;
  std::uint64_t probes_skipped = 0;
  Duration longest_transaction{};
  std::optional<Path> backup;  // Kept only when there was something to change.
};

SqlResult<bool> needs_repair(sqlite::Connection& db);

// Rehearses on a safety copy and, if that changes anything, keeps the copy and repairs the catalog
// in transactions of about 20 ms. Whatever a run has committed when it stops is valid by itself.
RepairResult<RepairReport> repair_pairs(sqlite::Connection& db, const PhotoAccess& access,
                                        const CancellationToken& cancel,
                                        const Clock& clock = system_clock());

// Records the repair as done once every photo has had its probe, and answers whether it did;
// otherwise the repair is due again. Any connection to the catalog will do.
SqlResult<bool> mark_repaired(sqlite::Connection& db);

}  // namespace vorlen::import::pairing
