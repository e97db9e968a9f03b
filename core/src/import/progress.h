#pragma once

#include <functional>
#include <map>
#include <optional>

#include "import/counts.h"
#include "import/jobs/plan.h"
#include "import/problems.h"

namespace vorlen::import {

enum class ImportPhase { scanning, copying, verifying, cataloguing, reconciling, finished };

struct ImportProgress {
  ImportPhase phase = ImportPhase::scanning;
  ImportCounts counts;
  ProblemReport news = {};  // Noted since the report before.
};

using ProgressSink = std::function<void(const ImportProgress&)>;

// What the user has to put right before a job can go on. A drive that does not answer is there,
// and its files are fine: the job goes on once it answers.
NAMED_ENUM(PauseReason, source_gone, destination_gone, destination_full, destination_changed,
           backup_gone, backup_changed, source_not_answering, destination_not_answering);

struct Completed {
  bool operator==(const Completed&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
using ImportOutcome = std::variant<Completed, Cancelled, PauseReason>;

// What one run did, however it ended.
struct ImportSummary {
  ImportOutcome outcome;
  ImportCounts counts = {};
  ProblemReport report = {};
  ShootsByKey shoots = {};                    // Chosen or created.
  std::optional<std::string> shoot_uid = {};  // Of an import into a single shoot.
  std::map<std::string, std::uint64_t> unsupported_extensions = {};
  std::uint64_t largest_folder = 0;
  std::uint64_t unlisted_handoff_folders = 0;
  bool reconcile_skipped = false;  // Some catalogued files were not looked for.
};

}  // namespace vorlen::import
