#pragma once

#include <span>

#include "files/library_roots.h"
#include "import/cataloguing/new_file.h"
#include "import/env.h"

namespace vorlen::import {

// Decisions made on the phone wait for their photos, and only a hash of the whole file proves which
// photo is meant. This gives one to the files that such a decision could be about, and reads no
// other. A file that cannot be hashed, or that changes meanwhile, is left without, as is one whose
// drive gives nothing for `patience` while it is read, or once `cancel` is raised.
ImportResult<void> prove_for_card_decisions(ImportEnv& env, const files::RootHandle& root,
                                            std::span<Ready> files, Duration patience,
                                            const CancellationToken& cancel);

}  // namespace vorlen::import
