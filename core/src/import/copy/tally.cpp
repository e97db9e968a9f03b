/*
 * Combines three sources into the job's counters and problem list: the ledger's totals, the
 * findings of the source walk and the importer's own counts. The counters are assigned, not added
 * to, so they can be refreshed repeatedly during a run. At the end the ledger's rows and the
 * walk's findings are noted as problems, the verdict on the whole import is formed, and only then
 * does the importer build its summary.
 */
#include "import/copy/tally.h"

#include "import/copy/backup_ledger.h"

namespace vorlen::import::copy {
namespace {

// The order of the tests decides. `other_files_off` has to come before the skipped state, or such
// a row would be reported as a clash of names. Whatever matches no test, such as a row blocked by
// `temp_left`, counts as a failed copy.
ProblemKind problem_of(const FileRow& row) {
  if (row.state == FileState::unsafe) return ProblemKind::durability_failed;
  if (row.state == FileState::duplicate) return ProblemKind::already_imported;
  // A card's other files that the settings leave behind are of no type that the library takes.
  if (row.error_code == FileError::other_files_off) return ProblemKind::unsupported;
  if (row.state == FileState::skipped) return ProblemKind::same_name;
  if (row.error_code == FileError::verify_failed) return ProblemKind::verify_failed;
  if (row.error_code == FileError::file_unreadable) return ProblemKind::unreadable;
  return ProblemKind::copy_failed;
}

Step<> note_ledger_problems(Shared& shared) {
  constexpr std::string_view condition =
      "state IN ('failed', 'unsafe', 'skipped', 'duplicate', 'blocked')";
  // Pages through the rows by `seq`, so that a large job is never held in memory at once. With
  // 1000 matching rows the pages hold 512, 488 and 0, and the empty one ends the loop.
  for (std::int64_t after = 0;;) {
    const ledger::Rows page = TRY(shared.rows(condition, 512, after));
    if (page.empty()) return {};
    for (const FileRow& row : page) shared.importer.problems().note(row.src.rel, problem_of(row));
    after = page.back().seq;
  }
}

void note_walk_findings(const ScanCounts& scan, ProblemLog& problems) {
  const auto note_all = [&](const auto& found, ProblemKind kind) {
    for (const std::string& path : found.listed) problems.note(path, kind);
    // Findings beyond the listed paths are passed on as a number, so the problem totals still
    // include them.
    problems.note_unlisted(found.unlisted());
  };
  note_all(scan.unsupported, ProblemKind::unsupported);
  note_all(scan.handoff_folders, ProblemKind::excluded_handoff_folder);
  note_all(scan.unhandled, ProblemKind::copy_failed);
  note_all(scan.unreadable_folders, ProblemKind::unreadable);
}

// Unhandled files are not tested here because `refresh` adds them to `copy_failed`, which rules
// out `all_verified` by itself.
bool saw_everything(const ScanCounts& scan) {
  return scan.hidden == 0 && scan.symlinks == 0 && scan.unreadable_folders.count == 0 &&
         scan.unsupported.count == 0 && scan.handoff_folders.count == 0;
}

}  // namespace

Step<ledger::Totals> refresh(Shared& shared) {
  const ledger::Totals totals = TRY(shared.call(ledger::totals, shared.job));
  ImportCounts& counts = shared.importer.counts();
  // Unhandled files are added to the ledger's total as well as to the failures: 10 rows and 2
  // unhandled files make 12 files, at least 2 of them failed. Replaced sources raise only the
  // failures.
  counts.copy_files = totals.total + shared.scan.unhandled.count;
  counts.copy_bytes = totals.bytes;
  counts.copy_bytes_done = totals.bytes_done;
  counts.copied = totals.copied;
  counts.copy_duplicates = totals.duplicate;
  counts.copy_failed = totals.failed + shared.scan.unhandled.count + shared.replaced_sources;
  counts.copy_unsafe = totals.unsafe;
  counts.copy_unconfirmed = totals.unconfirmed;
  counts.copy_unconfirmed_platform = totals.unconfirmed_local;
  counts.copy_skipped = totals.skipped;
  counts.verify_cached = totals.verify_cached;
  counts.other_copied = totals.other_copied;
  counts.sidecars_copied = totals.sidecars_copied;
  return totals;
}

Step<ImportSummary> summarise(Shared& shared, ImportOutcome outcome,
                              const std::optional<std::string>& backup_uid) {
  // Must come first, since the verdict below reads the `copy_failed` that this sets.
  const ledger::Totals totals = TRY(refresh(shared));
  ledger::BackupTotals backup;
  if (backup_uid) backup = TRY(shared.call(ledger::backup_totals, shared.job, *backup_uid));
  TRY(note_ledger_problems(shared));
  note_walk_findings(shared.scan, shared.importer.problems());

  ImportCounts& counts = shared.importer.counts();
  counts.photos = totals.photos;
  counts.backup_incomplete = backup.incomplete;
  counts.backup_unconfirmed = backup.unconfirmed;
  counts.card_sidecars = shared.scan.sidecars;
  // With 10 rows, 7 done and 3 duplicates pass, while a single unconfirmed or failed file does
  // not. An empty ledger never passes, so a run without files is not called verified.
  const bool is_all_in_library =
      totals.total > 0 && totals.done + totals.duplicate == totals.total &&
      totals.unconfirmed == 0 && counts.copy_failed == 0 && counts.unreadable_files == 0;
  counts.all_verified = std::holds_alternative<Completed>(outcome) && is_all_in_library &&
                        saw_everything(shared.scan) && backup.incomplete == 0 &&
                        backup.unconfirmed == 0;

  ImportSummary summary = shared.importer.finish(outcome, shared.scan);
  summary.counts.sidecars_skipped = 0;  // A copy takes them along.
  return summary;
}

}  // namespace vorlen::import::copy
