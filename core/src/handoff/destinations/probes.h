#pragma once

#include "files/name_rules.h"
#include "handoff/destinations/error.h"

// A destination is judged by what its file system does, not by its path.
namespace vorlen::handoff {

// Whether a cloud service uploads what is put there. `folder` must be resolved.
bool is_synced_folder(const Path& folder);
// The same for a path below the home folder, as seen from there.
bool synced_under_home(const Path& relative);

// These two make hidden entries in `dir` and remove them again.
DestinationResult<void> strict_probe(const files::Dir& dir);
DestinationResult<files::NameRules> probe_name_rules(const files::Dir& dir);

// Removes what an interrupted probe left behind, and nothing else.
DestinationResult<void> sweep_probe_leftovers(const files::Dir& dir);

}  // namespace vorlen::handoff
