#pragma once

#include <span>

#include "import/cataloguing/new_file.h"
#include "import/env.h"

namespace vorlen::import {

// Decisions made on the phone wait for their photos, and only a hash of the whole file proves which
// photo is meant. This gives one to the files that such a decision could be about, and reads no
// other. A file that cannot be hashed, or that changes meanwhile, is left without.
ImportResult<void> prove_for_card_decisions(ImportEnv& env, const files::Dir& root,
                                            std::span<Ready> files);

}  // namespace vorlen::import
