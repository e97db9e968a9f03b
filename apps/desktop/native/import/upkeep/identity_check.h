#pragma once

#include "base/cancellation.h"
#include "native/bridge/app.h"
#include "native/import/jobs/job_progress.h"

namespace vorlen::identity_check {

// Fingerprints, in the background, the photos that have no fingerprint. It gives way to imports.
class IdentityWorker {
 public:
  explicit IdentityWorker(App& app) : app_(app) {}

  // Starts a run over the open library in place of any earlier one, which it reports as finished.
  void start();
  // What the latest run last said.
  std::optional<import_ipc::JobProgress> snapshot() const { return state_.lock()->progress; }

 private:
  class Run;
  struct State {
    CancellationToken current;
    std::optional<import_ipc::JobProgress> progress;
  };

  App& app_;
  Guarded<State> state_;  // Held while an event is sent, so that two runs' events never mix.
};

}  // namespace vorlen::identity_check
