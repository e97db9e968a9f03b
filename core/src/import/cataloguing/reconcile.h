#pragma once

#include "import/cataloguing/importer.h"

namespace vorlen::import {

struct Reconciled {
  bool skipped_some = false;
};

// Marks the photos under the import's `folder` whose files are gone as missing. Where the walk
// could not see, or saw nothing at all, it marks nothing. It ends early when the importer should
// stop.
ImportResult<Reconciled> reconcile(ImportEnv& env, const PreparedImport& prepared,
                                   const files::Dir& folder, Importer& importer,
                                   const ScanCounts& scan);

}  // namespace vorlen::import
