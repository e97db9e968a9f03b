/*
 * Carries out a prepared import on the calling thread: it opens the folder, walks it, hands each
 * listing to the Importer and then reconciles the catalogue with the disk. One InPlaceRun serves
 * one run, and the walk, the importer and the reconciling share its ScanCounts. A cancel or a lost
 * source ends in a summary with that outcome, while an error passed up by TRY ends the run without
 * one. The outcome is decided after both passes, and the walk's findings are noted before the
 * summary is made.
 */
#include "import/jobs/execute.h"

#include "import/cataloguing/importer.h"
#include "import/cataloguing/reconcile.h"

namespace vorlen::import {
namespace {

// The folder to import, as long as it is the one that the job was registered with.
std::optional<files::Dir> open_folder(const PreparedImport& prepared) {
  auto folder = prepared.root->open_dir(prepared.subfolder, files::Links::beneath).ok();
  // Without a recorded identity whatever folder stands at the path is taken; with one, a folder
  // that cannot be identified counts as a different one.
  if (!folder || !prepared.identity) return folder;
  const auto found = JobSourceIdentity::of_open(*prepared.root, *folder);
  return found && prepared.identity->same_as(*found) ? std::move(folder) : std::nullopt;
}

// The folder in view gets a scope of its own ahead of the rest, and is named again in the second
// scope, which covers the whole subfolder.
std::vector<WalkScope> scopes_of(const PreparedImport& prepared) {
  const WalkScope rest{prepared.subfolder, prepared.subfolder, prepared.in_view};
  if (!prepared.in_view) return {rest};
  return {{prepared.subfolder, *prepared.in_view}, rest};
}

// A RAW and its JPEG count once when both are there.
SqlResult<std::uint64_t> photos_under(sqlite::Connection& db, const PreparedImport& prepared) {
  // Of a pair with ids 4 and 7, row 4 counts because 4 < 7, and row 7 does not while 4 is there.
  // Once 4 is marked missing, or lies outside the range, NOT EXISTS lets 7 count in its place.
  const PathRange range = prepared.paths().range_for(prepared.subfolder);
  return db.one<std::uint64_t>(R"(
      SELECT COUNT(*) FROM images i
      WHERE i.root_id = ?1 AND i.rel_path >= ?2 AND i.rel_path < ?3
        AND i.origin = 'native' AND i.missing_since IS NULL
        AND (i.pair_image_id IS NULL OR i.id < i.pair_image_id OR NOT EXISTS (
              SELECT 1 FROM images q
              WHERE q.id = i.pair_image_id AND q.root_id = ?1 AND q.missing_since IS NULL
                AND q.rel_path >= ?2 AND q.rel_path < ?3)))",
                               prepared.root_id, range.low, range.high);
}

// Holds references to all that it is given, so the folder, the token and the prepared import must
// outlive it.
class InPlaceRun {
 public:
  InPlaceRun(ImportEnv& env, const PreparedImport& prepared, const files::Dir& folder,
             const CancellationToken& cancel, ProgressSink progress)
      : env_(env),
        prepared_(prepared),
        folder_(folder),
        cancel_(cancel),
        importer_(env, prepared, folder, cancel, std::move(progress)) {}

  ImportResult<ImportSummary> run() {
    importer_.enter(ImportPhase::scanning, scan_);
    TRY(catalogue_folder());
    if (!importer_.should_stop()) TRY(look_for_missing());
    const ImportOutcome outcome = decide_outcome();
    // Counted only for a completed run, as a stopped one has not seen the whole folder.
    if (outcome == ImportOutcome(Completed())) count_photos();
    note_walk_findings();

    ImportSummary summary = importer_.finish(outcome, scan_);
    summary.reconcile_skipped = reconcile_skipped_;
    return summary;
  }

 private:
  ImportResult<void> catalogue_folder() {
    const auto visit = [&](const DirListing& listing) { return importer_.visit(listing, scan_); };
    for (const WalkScope& scope : scopes_of(prepared_)) {
      if (importer_.should_stop()) break;
      TRY(walk_in(folder_, WalkMode::photos, scope, cancel_, scan_, visit));
      TRY(importer_.flush(scan_));
    }
    // Folders that cannot be read may mean that the source itself has gone, so it is asked before
    // they are blamed.
    if (scan_.unreadable_folders.count > 0 && !importer_.not_answering()) importer_.check_source();
    return {};
  }

  ImportResult<void> look_for_missing() {
    importer_.enter(ImportPhase::reconciling, scan_);
    reconcile_skipped_ = TRY(reconcile(env_, prepared_, folder_, importer_, scan_)).skipped_some;
    return {};
  }

  // A lost source outranks one that does not answer, and both outrank a cancel, so a cancelled run
  // whose drive went reports the pause.
  ImportOutcome decide_outcome() const {
    if (importer_.source_lost()) return PauseReason::source_gone;
    if (importer_.not_answering()) return PauseReason::source_not_answering;
    return cancel_.is_cancelled() ? ImportOutcome(Cancelled()) : Completed();
  }

  void count_photos() {
    const auto count = [&](sqlite::Connection& db) { return photos_under(db, prepared_); };
    // A count that fails leaves 0 and does not fail a run whose photos are already catalogued.
    importer_.counts().photos = with_conn(env_, count).value_or(0);
  }

  void note_walk_findings() {
    note_all(scan_.unsupported, ProblemKind::unsupported);
    note_all(scan_.handoff_folders, ProblemKind::excluded_handoff_folder);
    note_all(scan_.unhandled, ProblemKind::unreadable);
    importer_.counts().unreadable_files += scan_.unhandled.count;
    // A folder that could not be read may hold photos, so it must not pass in silence.
    if (!importer_.source_lost() && !importer_.not_answering()) {
      note_all(scan_.unreadable_folders, ProblemKind::unreadable);
    }
  }

  template <std::size_t Limit>
  void note_all(const PathTally<Limit>& found, ProblemKind kind) {
    for (const std::string& path : found.listed) {
      importer_.problems().note(prepared_.paths().stored_rel(path), kind);
    }
    // Paths beyond those that the tally lists still enter the report, as a number.
    importer_.problems().note_unlisted(found.unlisted());
  }

  ImportEnv& env_;
  const PreparedImport& prepared_;
  const files::Dir& folder_;
  const CancellationToken& cancel_;
  Importer importer_;
  ScanCounts scan_;
  bool reconcile_skipped_ = false;
};

}  // namespace

ImportResult<ImportSummary> execute(ImportEnv& env, const PreparedImport& prepared,
                                    const CancellationToken& cancel, ProgressSink progress) {
  const std::optional<files::Dir> folder = open_folder(prepared);
  // A folder that cannot be opened and one that is not the job's end alike, before anything is
  // catalogued or any progress is told.
  if (!folder) return ImportSummary{.outcome = PauseReason::source_gone, .reconcile_skipped = true};
  return InPlaceRun(env, prepared, *folder, cancel, std::move(progress)).run();
}

}  // namespace vorlen::import
