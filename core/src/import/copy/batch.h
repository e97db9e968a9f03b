#pragma once

#include "import/copy/backup.h"

namespace vorlen::import::copy {

// Takes a batch of rows to `published`, in an order that a crash may interrupt anywhere:
//
//   copy to a hidden file → sync → read back → record name and hash durably → rename, never
//   replacing → sync the folders → record as published
//
// Rows that an earlier run left on that way are taken up by the evidence of hashes, never of
// names. What was verified before a cancel or a pulled card is still published. `backup` may be
// null.
Step<> process_batch(Shared& shared, const Filing& filing, Backup* backup, ledger::Rows batch);

}  // namespace vorlen::import::copy
