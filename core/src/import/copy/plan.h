#pragma once

#include "files/locations.h"
#include "import/copy/ledger.h"
#include "import/env.h"

namespace vorlen::import::copy {

struct Source {
  Path path;
  RootHandle dir;  // Only ever read.
  files::SourceIdentity identity;
  Path mount_point = files::volume_key(path, files::read_mount_table());

  // An open folder can still list a pulled card from memory, so its mount counts as well.
  bool is_gone(ImportEnv& env) const;
};

enum class GuardVerdict { ok, gone, changed, overlaps_source };

// A folder that copies are written to.
struct Destination {
  files::PinnedLocation pinned;
  RootHandle dir;
  bool network = false;
  std::vector<Path> apart_from;  // The source and, for a backup, the library's destination.

  // Whether it is still the folder that was chosen, and clear of the others.
  GuardVerdict check() const;
};

struct BackupPlan {
  std::string uid;
  Destination destination;
};

// All that one run of a copy goes by.
struct CopyPlan {
  Source source;
  Destination destination;
  std::optional<BackupPlan> backup;
  record::CopyPlanRecord settings;

  std::uint64_t free_space_reserve = std::uint64_t{1} << 30;
  ledger::BatchLimits batch = {};
  // How much of the library one run may read to prove duplicates.
  std::uint64_t duplicate_budget = std::uint64_t{4} << 30;

  bool copies_other_files() const { return !settings.card || settings.copy_other; }
};

}  // namespace vorlen::import::copy
