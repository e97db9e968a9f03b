#pragma once

#include "base/guarded.h"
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

// The folder that a run's thread is reading or writing now: the source's, the library's
// destination or the backup. A run that stops answering waits for the drive that holds it. It is
// set on the run's thread only, and read by anyone.
class Whereabouts {
 public:
  // At `folder` while this lives, then back where it was.
  class [[nodiscard]] Visit {
   public:
    Visit(const Whereabouts* whereabouts, Path folder);
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    ~Visit();

   private:
    const Whereabouts* whereabouts_;
    Path before_;
  };

  // Empty while the run is at its source.
  Path now() const { return at_.copy(); }

 private:
  mutable Guarded<Path> at_;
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

  std::shared_ptr<const Whereabouts> whereabouts = std::make_shared<Whereabouts>();
};

}  // namespace vorlen::import::copy
