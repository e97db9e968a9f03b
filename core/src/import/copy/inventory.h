#pragma once

#include "import/copy/shared.h"

namespace vorlen::import::copy {

// Walks the source and plans each file that the ledger does not know yet. A file that an earlier
// run copied is checked to be the same still, since cameras use their names again.
Step<> take_inventory(Shared& shared);

}  // namespace vorlen::import::copy
