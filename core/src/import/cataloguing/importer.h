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
  // How long a read of an original, or a look at one, may go without progress on its drive
  // before the drive is taken for one that does not answer: a slow share or a large RAW over a
  // slow link gives something within it at every call, however long the whole read takes.
  static constexpr Duration read_patience = std::chrono::seconds(30);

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
  // Whether a read or a look was given up on because its drive gave nothing for
  // `read_patience`: its files are neither read nor counted, and a resume reads them. Once so,
  // it stays so.
  bool not_answering() const { return not_answering_; }
  bool should_stop() const { return source_lost_ || not_answering_ || cancel_.is_cancelled(); }

  ImportCounts& counts() { return counts_; }
  ProblemLog& problems() { return problems_; }

 private:
  ImportResult<void> add_stem(const DirListing& listing, std::span<const Found> files,
                              const ScanCounts& scan);
  ImportResult<void> write_batch(std::span<const Candidate> candidates,
                                 const CancellationToken& cancel);
  ImportResult<Slots> look_up(std::span<const Candidate> candidates,
                              const CancellationToken& cancel);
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
  // The folder again, for the reads on its drive's threads, which may outlive the run.
  std::shared_ptr<const files::Dir> shared_folder_;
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
  bool not_answering_ = false;
};

}  // namespace vorlen::import
