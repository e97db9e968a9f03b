#pragma once

#include "base/clock.h"
#include "import/cataloguing/batch_writer.h"
#include "import/progress.h"
#include "import/sources/scan.h"

namespace vorlen::import {

// Writes the photos of one run into the catalog, a batch at a time, and keeps the run's counts,
// problems and progress. A walk feeds it through `visit`, the copy engine through `catalogue`.
// The `scan` that each call takes only adds the walk's own counters to what is reported.
class Importer {
 public:
  // `folder` is the import's subfolder, through which new files are read. All is borrowed.
  Importer(ImportEnv& env, const PreparedImport& prepared, const files::Dir& folder,
           const CancellationToken& cancel, ProgressSink progress);

  // Takes a folder's photos and answers whether the walk should go on. What has not filled a batch
  // waits for `flush`. Files of one stem always share a batch and a shoot.
  ImportResult<bool> visit(const DirListing& listing, const ScanCounts& scan);
  ImportResult<void> flush(const ScanCounts& scan);
  // Catalogues these now, even after a cancel: they are in the library's folder already.
  ImportResult<void> catalogue(std::span<const Candidate> candidates, const ScanCounts& scan);

  // Begins a phase and reports it at once.
  void enter(ImportPhase phase, const ScanCounts& scan);
  // Reports, unless the last report is less than 100 ms old.
  void report_if_due(const ScanCounts& scan);
  // Sends the last report and hands over what the run did.
  ImportSummary finish(ImportOutcome outcome, const ScanCounts& scan);

  // Asks whether the root and the folder are still there, and the root still the one that the run
  // began with. Once lost, they stay so.
  void check_source();
  bool source_lost() const { return source_lost_; }
  bool should_stop() const { return source_lost_ || cancel_.is_cancelled(); }

  ImportCounts& counts() { return counts_; }
  ProblemLog& problems() { return problems_; }

 private:
  ImportResult<void> add_stem(const DirListing& listing, std::span<const Found> files,
                              const ScanCounts& scan);
  ImportResult<void> write_batch(std::span<const Candidate> candidates,
                                 const CancellationToken& cancel);
  ImportResult<Slots> look_up(std::span<const Candidate> candidates);
  std::vector<Ready> read_files(const std::vector<Candidate>& candidates,
                                const CancellationToken& cancel);
  void note_unreadable(const std::vector<std::string>& rels);
  void count(const Batch& batch);
  void request_previews(const std::vector<PreviewWish>& wishes);
  bool is_same_root() const;
  ImportCounts counts_with(const ScanCounts& scan) const;
  void report(const ScanCounts& scan);

  ImportEnv& env_;
  const PreparedImport& prepared_;
  const files::Dir& folder_;
  const files::FileClock clock_ = files::FileClock::of(folder_);
  const CancellationToken cancel_;
  const ProgressSink progress_;

  VolumeRules volume_rules_;
  BatchWriter writer_;
  std::vector<Candidate> pending_;
  ImportCounts counts_;
  ProblemLog problems_;
  ImportPhase phase_ = ImportPhase::scanning;
  std::optional<Instant> last_report_;
  // The root as it was when the run began, where it could be told.
  std::optional<files::FileId> root_id_;
  bool previews_deferred_ = false;
  bool source_lost_ = false;
};

}  // namespace vorlen::import
