#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "base/cancellation.h"
#include "base/guarded.h"
#include "handoff/ledger/link.h"
#include "handoff/writer/runner.h"

namespace vorlen::handoff {

// What one run of a job shares with the commands.
struct JobControl {
  Guarded<std::optional<WriterProgress>> progress;  // Nothing before the writer's first report.
  std::atomic<bool> cancel = false;
  std::atomic<bool> stop = false;    // Its library is closing. The job can be resumed.
  std::atomic<bool> running = true;  // Cleared as the run's very last step.
  // What the run reaches its ledger through; closed as its library is left.
  std::shared_ptr<ledger::LedgerLink> ledger;
};

using FrozenPlan = std::shared_ptr<const JobManifest>;

// What the ledger cannot hold: the plans that wait to be started, and the runs of this process.
class HandoffJobs {
 public:
  // A page holds one plan for each sheet and gives it up when a newer one replaces it or the sheet
  // closes. However many are prepared, only the latest few are kept.
  static constexpr std::size_t most_prepared = 8;

  void put_prepared(FrozenPlan plan);
  // Null when there is none.
  FrozenPlan prepared(const std::string& job_uid) const;
  void discard_prepared(const std::string& job_uid);

  // Runs are known by the job's uid within the opening of the library that they write
  // (`CatalogState::opening`): a copy of a library has the same jobs in its ledger, and a run of
  // the other may still be winding down after a switch.
  //
  // Notes a new run, in place of the job's plan or of its earlier run in that opening; null, and
  // nothing noted, once `closing` tells that its library is being left, since `leave` would not
  // stop it then.
  std::shared_ptr<JobControl> begin_run(const std::string& job_uid, std::uint64_t opening,
                                        const CancellationToken& closing,
                                        std::shared_ptr<ledger::LedgerLink> ledger = nullptr);
  // The latest run in the opening, live or not; null when the job has had none there.
  std::shared_ptr<JobControl> find(const std::string& job_uid, std::uint64_t opening) const;
  bool is_live(const std::string& job_uid, std::uint64_t opening) const;
  // Of any library.
  bool any_live() const;

  // A ledger that a command uses beside the runs while it looks at a folder, as a retry of a
  // failed output does, closed by `leave` as theirs are; false, and nothing kept, once `closing`
  // tells that its library is being left.
  bool keep_ledger(const CancellationToken& closing, std::weak_ptr<ledger::LedgerLink> ledger);

  // The library is closing: its runs stop, and its plans are of no more use. Their ledgers are
  // closed, each once the call under way on it has ended, so that no run keeps the library.
  void leave();

 private:
  Guarded<std::map<std::string, FrozenPlan>> prepared_;
  using RunKey = std::pair<std::uint64_t, std::string>;  // The opening, and the job's uid.
  Guarded<std::map<RunKey, std::shared_ptr<JobControl>, std::less<>>> jobs_;
  // Under the lock of `jobs_`.
  std::vector<std::weak_ptr<ledger::LedgerLink>> beside_;
};

}  // namespace vorlen::handoff
