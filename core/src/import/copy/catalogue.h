#pragma once

#include "import/copy/shared.h"

namespace vorlen::import::copy {

// Brings the job's published files into the catalog: photos become images, and sidecars are
// attached to theirs. A file that cannot be catalogued stays `published` for the next run.
Step<> catalogue_published(Shared& shared);

}  // namespace vorlen::import::copy
