/*
 * Carries one copy job from its stored record to a summary, and removes the temporary files that
 * discarded jobs left behind. `run` builds the `Shared` state that the steps work on, and `drive`
 * takes them in order until one stops it. `outcome_of` sorts that stop: a pause or a cancellation
 * goes on to `wind_up` and the summary, while an `ImportError` is returned as a failure. The sweep
 * works from the ledger alone and needs no running import.
 */
#include "import/copy/run.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "import/copy/batch.h"
#include "import/copy/catalogue.h"
#include "import/copy/inventory.h"
#include "import/copy/tally.h"
#include "import/jobs/register.h"

namespace vorlen::import::copy {
namespace {

constexpr Target::Pauses library_pauses{PauseReason::destination_gone,
                                        PauseReason::destination_changed};

// By which a job knows its own temporary files.
ImportResult<std::string> tag_of(std::string uid) {
  // Keeps the last 12 letters and digits: "0190a1b2-0000-7000-8000-00000000000f" gives
  // "00000000000f". A uid with 8 to 12 of them is used whole, and one with fewer is refused.
  constexpr std::size_t shortest = 8;
  constexpr std::size_t longest = 12;
  std::erase_if(uid, std::not_fn(text::is_alnum));
  if (uid.size() < shortest) return fail(ImportError::invalid_request("the job has no usable id"));
  return uid.substr(uid.size() - std::min(uid.size(), longest));
}

// None when the job has no locator or one that cannot be read, so callers must cope without it.
std::optional<CopyLocator> locator_of(const record::StoredJob& job) {
  return json::read<CopyLocator>(job.source_locator.value_or("")).ok();
}

// The identity is read anew through the open folder and compared with the one in the plan. A
// folder that cannot be read, is another one or has lost its mount gives the same pause.
Step<> check_source(const Shared& shared) {
  const Source& source = shared.plan.source;
  const auto found = files::SourceIdentity::of_dir(*source.dir);
  if (!found || !found->same_as(source.identity) || source.is_gone(shared.env)) {
    return fail(PauseReason::source_gone);
  }
  return {};
}

Step<> preflight(const Shared& shared) {
  const std::uint64_t remaining =
      TRY(shared.call(ledger::bytes_remaining, shared.job, shared.plan.copies_other_files()));
  const IoResult<files::DiskSpace> space = shared.library.root().space();
  // Adds a twentieth and the reserve: 40 GiB left to copy need 43 GiB with the default reserve of
  // 1 GiB.
  const std::uint64_t needed = remaining + remaining / 20 + shared.plan.free_space_reserve;
  // With nothing left to copy, a full disk stops nothing. Nor does a disk whose free space cannot
  // be read.
  if (remaining > 0 && space && space->available < needed) {
    return fail(PauseReason::destination_full);
  }
  return {};
}

// Comes before the free-space check, which the half-written files would count against.
Step<> clean_inflight(Shared& shared) {
  ledger::Rows rows = TRY(shared.rows("temp_rel IS NOT NULL AND state IN ('planned', 'copying')"));
  // The rows go back to `planned`, so the loop in `drive` can take them up again from the
  // beginning.
  for (FileRow& row : rows) TRY(shared.finish_row(row, FileState::planned));
  return {};
}

// The source and the library folder are proved before the ledger is reopened, so a missing drive
// pauses the run with its rows as they were. A null `backup` means that this run writes none.
Step<> drive(Shared& shared, Layout layout, Backup* backup) {
  TRY(shared.check_cancel());
  TRY(check_source(shared));
  TRY(shared.library.prove_usable());
  TRY(shared.call(ledger::reopen_for_resume, shared.job));
  if (backup != nullptr) TRY(backup->reopen_for_resume());
  TRY(clean_inflight(shared));
  TRY(take_inventory(shared));
  const Filing filing = TRY(Filing::create(shared, std::move(layout)));
  TRY(preflight(shared));

  while (true) {
    TRY(refresh(shared));
    // Standing at the head of the loop, this also catalogues what the last batch published before
    // the empty batch ends the loop, and does so before a cancellation is heeded.
    TRY(catalogue_published(shared));
    TRY(shared.check_cancel());
    ledger::Rows batch = TRY(shared.call(ledger::next_batch, shared.job, shared.plan.batch));
    if (batch.empty()) break;
    // Asked again for each batch, since a card can be pulled between two of them.
    TRY(check_source(shared));
    TRY(process_batch(shared, filing, backup, std::move(batch)));
  }
  // The backup is run only once no batch is left for the library.
  if (backup == nullptr) return {};
  shared.importer.enter(ImportPhase::verifying, shared.scan);
  return backup->run(filing);
}

ImportResult<ImportOutcome> outcome_of(const Step<>& driven) {
  if (driven) return ImportOutcome(Completed());
  if (const auto* error = std::get_if<ImportError>(&driven.error())) return fail(*error);
  const auto* pause = std::get_if<PauseReason>(&driven.error());
  // The one kind of stop left here is a cancellation.
  return pause != nullptr ? ImportOutcome(*pause) : Cancelled();
}

// However the run ended, what reached the library is catalogued and what was left is reported.
ImportResult<void> wind_up(Shared& shared, Backup* backup) {
  // Cataloguing goes ahead only while the library folder still passes its guard. `outcome_of` lets
  // a pause or a cancellation here go by, so only an `ImportError` keeps the summary from being
  // made.
  if (shared.library.guard()) TRY(outcome_of(catalogue_published(shared)));
  const auto report = [&](const std::vector<std::string>& temps) {
    for (const std::string& rel : temps)
      shared.importer.problems().note(rel, ProblemKind::temp_left);
  };
  report(shared.library.temps_left());
  if (backup != nullptr) {
    (void)backup->clean_abandoned();
    report(backup->temps_left());
  }
  return {};
}

// A temporary file of a job's ledger: of its library copy, or of its copy for a backup target.
struct HeldTemp {
  // Both queries in `discard_temps` select their columns in the order of these fields, so the two
  // must change together.
  std::int64_t file_id = 0;
  std::string target;  // Empty for the library's own.
  ledger::TempRecord temp;
};

// Forgets the temporary files that are gone, unless the job has since been replaced by another.
SqlResult<void> record_removed(Connection& db, const record::StoredJob& job,
                               const std::vector<HeldTemp>& removed) {
  const auto uid =
      TRY(db.optional<std::string>("SELECT uid FROM import_jobs WHERE id = ?1", job.id));
  // The row id alone does not prove that it is the same job, so the uid must match as well. A job
  // that has gone has no uid and ends here too, without an error.
  if (uid != job.uid) return {};
  for (const HeldTemp& held : removed) {
    if (held.target.empty()) {
      TRY(db.execute(R"(
          UPDATE import_files SET temp_rel = NULL, temp_dev = NULL, temp_ino = NULL
          WHERE id = ?1 AND job_id = ?2)",
                     held.file_id, job.id));
    } else {
      TRY(db.execute(R"(
          UPDATE import_file_targets SET temp_rel = NULL, temp_dev = NULL, temp_ino = NULL
          WHERE file_id = ?1 AND target = ?2)",
                     held.file_id, held.target));
    }
  }
  return {};
}

// Those that cannot be removed now stay recorded, which keeps the job from being pruned until a
// later sweep removes them.
void remove_temps(ImportEnv& env, const record::StoredJob& job, const std::string& tag,
                  const files::PinnedLocation& location, std::string_view query) {
  auto found = files::verify_location(location);
  // The connection is taken once to list and once more to record, not while files are removed. The
  // job can change in between, which is why `record_removed` checks it again.
  const auto temps =
      with_conn(env, [&](Connection& db) { return db.all<HeldTemp>(query, job.id); });
  if (!temps) {
    log_line("the temporary files of import {} could not be listed: {}", job.id,
             temps.error().message);
    return;
  }
  // Comes before the look at `found`, so a drive that is away is logged only when files wait on
  // it.
  if (temps->empty()) return;
  if (!found) {
    log_line("the temporary files of import {} wait for their folder", job.id);
    return;
  }
  // Takes over the folder that was just verified, so `found` must not be used for it afterwards.
  const Destination destination{location, std::make_shared<files::Dir>(std::move(found->dir))};
  Target target(destination, tag, library_pauses);
  std::vector<HeldTemp> removed;
  for (const HeldTemp& held : *temps) {
    // Only a file that counts as cleared is forgotten; the others keep their rows.
    if (files::is_cleared(target.remove_temp(held.temp))) removed.push_back(held);
  }
  const auto forgotten =
      with_conn(env, [&](Connection& db) { return record_removed(db, job, removed); });
  if (!forgotten) log_line("removed temporary files not recorded: {}", forgotten.error().message);
}

}  // namespace

ImportResult<ImportSummary> run(ImportEnv& env, const PreparedImport& prepared,
                                const CopyPlan& plan, const CancellationToken& cancel,
                                ProgressSink progress) {
  // Without a job, id 0 is looked up, and finding no record there is refused as an invalid
  // request.
  const std::optional<record::StoredJob> job = TRY(
      with_conn(env, [&](Connection& db) { return record::load(db, prepared.job.value_or(0)); }));
  if (!job) return fail(ImportError::invalid_request("a copy needs a job record"));
  const std::string tag = TRY(tag_of(job->uid));
  // Compiled before `drive` starts, so a bad layout fails the run before a file is copied.
  Layout layout =
      TRY(Layout::compile(plan.settings.layout)
              .or_error(ImportError::invalid_request("the folder layout is not valid")));

  Importer importer(env, prepared, *plan.destination.dir, cancel, std::move(progress));
  importer.counts().card = plan.settings.card;
  importer.counts().on_card = plan.settings.on_card;
  importer.counts().copy_other = plan.settings.copy_other;
  Target library(plan.destination, tag, library_pauses, plan.whereabouts.get());
  Shared shared{env, prepared, plan, cancel, importer, library};
  const auto backup = plan.backup ? std::make_unique<Backup>(shared, *plan.backup, tag) : nullptr;

  const ImportOutcome outcome = TRY(outcome_of(drive(shared, std::move(layout), backup.get())));
  // Must precede the summary, since it still catalogues files and notes problems.
  TRY(wind_up(shared, backup.get()));
  // A job that was started with a backup owes it, even in a run without that drive.
  const auto backup_uid = locator_of(*job).value_or(CopyLocator()).backup_uid;
  // `std::get` throws for any other alternative, so `summarise` may fail only with an
  // `ImportError`.
  return summarise(shared, outcome, backup_uid).map_error([](Stop stop) {
    return std::get<ImportError>(std::move(stop));
  });
}

// Clears the library's folder first, then the backup's, each on its own, so a backup drive that is
// away does not hold up the library. A job without a readable locator or a usable uid keeps its
// temporary files recorded.
void discard_temps(ImportEnv& env, const record::StoredJob& job) {
  const std::optional<CopyLocator> locator = locator_of(job);
  const ImportResult<std::string> tag = tag_of(job.uid);
  if (!locator || !tag) return;
  remove_temps(env, job, *tag, {1, locator->destination, locator->destination_identity}, R"(
      SELECT id, '', temp_rel, temp_dev, temp_ino FROM import_files
      WHERE job_id = ?1 AND temp_rel IS NOT NULL)");
  // Without both the path and the identity the backup folder cannot be verified, so nothing is
  // removed there.
  if (!locator->backup || !locator->backup_identity) return;
  remove_temps(env, job, *tag, {1, *locator->backup, *locator->backup_identity}, R"(
      SELECT f.id, t.target, t.temp_rel, t.temp_dev, t.temp_ino
      FROM import_files f JOIN import_file_targets t ON t.file_id = f.id
      WHERE f.job_id = ?1 AND t.temp_rel IS NOT NULL AND t.target <> 'primary')");
}

// Finds the discarded jobs that still have a temporary file recorded, for the library or for a
// target, and tries each again. What stays recorded is found by the next sweep.
void sweep_discarded_temps(ImportEnv& env) {
  const auto discarded = with_conn(env, [](Connection& db) {
    return db.all<record::JobId>(R"(
        SELECT id FROM import_jobs j
        WHERE state = 'discarded'
          AND (EXISTS (SELECT 1 FROM import_files f WHERE f.job_id = j.id AND f.temp_rel IS NOT NULL)
               OR EXISTS (SELECT 1 FROM import_files f JOIN import_file_targets t ON t.file_id = f.id
                          WHERE f.job_id = j.id AND t.temp_rel IS NOT NULL)))");
  });
  if (!discarded) {
    log_line("discarded imports not listed: {}", discarded.error().message);
    return;
  }
  for (const record::JobId id : *discarded) {
    const auto job = with_conn(env, [&](Connection& db) { return record::load(db, id); });
    // A job that has gone since the listing, or cannot be loaded, is passed over and the rest
    // still get their turn.
    if (job && *job) discard_temps(env, **job);
  }
}

}  // namespace vorlen::import::copy
