#pragma once

#include "import/copy/shared.h"

// Turns the ledger into what the user is told.
namespace vorlen::import::copy {

// Brings the job's counters up to date, and answers the totals behind them.
Step<ledger::Totals> refresh(Shared& shared);

// The end of a run. `all_verified` is set only if it completed, every file of the source is
// durably in the library and in the job's backup, and the walk passed over nothing.
Step<ImportSummary> summarise(Shared& shared, ImportOutcome outcome,
                              const std::optional<std::string>& backup_uid);

}  // namespace vorlen::import::copy
