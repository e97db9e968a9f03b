#include "import/copy/backup.h"

#include "import/copy/transfer.h"

namespace vorlen::import::copy {
namespace {

using ledger::BackupError;
using ledger::BackupState;

constexpr std::int64_t page_size = 128;

BackupError error_of(FileError error) {
  switch (error) {
    case FileError::write_failed: return BackupError::backup_write_failed;
    case FileError::verify_failed: return BackupError::backup_verify_failed;
    case FileError::same_name: return BackupError::backup_name_taken;
    case FileError::sidecar_name_taken: return BackupError::backup_sidecar_name_taken;
    default: return BackupError::backup_incomplete;
  }
}

// A full backup drive fails the backup of that file, and the library's copy goes on.
Fault as_backup_fault(const Fault& fault) {
  const auto* pause = std::get_if<PauseReason>(std::get_if<Stop>(&fault));
  const bool is_full = pause != nullptr && *pause == PauseReason::destination_full;
  return is_full ? Fault(FileError::write_failed) : fault;
}

// What the report says of a file whose backup failed.
ProblemKind problem_of(const Fault& fault) {
  const auto* error = std::get_if<FileError>(&fault);
  const bool is_changed = error != nullptr && *error == FileError::source_changed;
  return is_changed ? ProblemKind::backup_source_changed : ProblemKind::backup_failed;
}

}  // namespace

Backup::Backup(Shared& shared, const BackupPlan& plan, const std::string& tag)
    : shared_(shared),
      uid_(plan.uid),
      target_(plan.destination, tag, {PauseReason::backup_gone, PauseReason::backup_changed},
              shared.plan.whereabouts.get()) {}

// Staging

Step<Backup::Stage> Backup::begin(const FileRow& file, const std::string& rel) {
  Stage stage{TRY(shared_.call(ledger::load_backup, uid_, file.id))};
  BackupRow& row = stage.row;
  if (row.is_done()) return stage;
  // The library's copy comes first: a drive that is away, or a folder that cannot be made on it,
  // leaves this file's backup to the next run.
  if (!target_.guard()) return unavailable(std::move(stage));
  if (!TRY(cleanup(row))) return stage;
  if (!target_.chain_of(rel)) return unavailable(std::move(stage));

  row = {.file_id = file.id, .state = BackupState::copying, .intended_rel = rel};
  FileStep<files::File> temp = target_.create_temp(rel, row.temp, [&] { return save(row); });
  if (temp) {
    stage.temp = std::move(*temp);
  } else {
    TRY(give_up(row, temp.error()));
  }
  return stage;
}

Step<> Backup::write(Stage& stage, ByteView chunk) {
  if (!stage.temp) return {};
  const FileStep<> written = [&] {
    const Whereabouts::Visit here = target_.visit();
    return target_.judge(write_chunk(*stage.temp, chunk));
  }();
  if (written) return {};
  stage.temp.reset();
  return give_up(stage.row, written.error());
}

Step<> Backup::finish(Stage& stage, const FileRow& file) {
  if (!stage.temp) return {};
  std::optional<BackupError> code;
  const Whereabouts::Visit here = target_.visit();
  const FileStep<> sealed = [&]() -> FileStep<> {
    const files::File temp = std::move(*stage.temp);  // Closed before it is read back.
    stage.temp.reset();
    if (file.src.modified.seconds >= 0) TRY(target_.judge(temp.set_modified(file.src.modified)));
    code = BackupError::backup_fsync_failed;
    return target_.judge(temp.sync());
  }();
  if (!sealed) return give_up(stage.row, sealed.error(), code);
  const FileStep<bool> proven = prove_content(shared_, target_, *stage.row.temp.rel, file);
  if (!proven) return give_up(stage.row, proven.error());
  stage.row.hash = file.expected_hash;
  return save(stage.row);
}

Step<> Backup::abort(Stage& stage) {
  if (!stage.temp) return {};
  stage.temp.reset();
  return TRY(cleanup(stage.row)) ? save({stage.row.file_id}) : Step<>();
}

// Publishing

Step<> Backup::reopen_for_resume() {
  return shared_.call(ledger::reopen_backups, shared_.job, uid_);
}

Step<> Backup::run(const Filing& filing) {
  TRY(target_.prove_usable());
  return for_each_file("state IN ('catalogued', 'recorded', 'duplicate')",
                       [&](const FileRow& file, BackupRow& row) -> Step<> {
                         TRY(shared_.check_cancel());
                         if (row.is_done()) return record_image(file, row);
                         // One that failed while the library's copy was made waits too.
                         std::optional<Fault> fault;
                         if (row.state != BackupState::failed) {
                           TRY(target_.guard());
                           shared_.importer.report_if_due(shared_.scan);
                           const FileStep<> done = back_up(file, row, filing);
                           if (!done) fault = done.error();
                           if (fault) TRY(give_up(row, *fault));
                         }
                         if (row.state == BackupState::failed) {
                           shared_.importer.problems().note(
                               file.src.rel,
                               fault ? problem_of(*fault) : ProblemKind::backup_failed);
                         }
                         return {};
                       });
}

FileStep<> Backup::back_up(const FileRow& file, BackupRow& row, const Filing& filing) {
  const auto holds_it = [&](const std::optional<std::string>& rel) -> Step<bool> {
    if (!rel || row.hash != file.expected_hash) return false;
    const Whereabouts::Visit here = target_.visit();
    return shared_.holds_content(target_.root(), *rel, file);
  };
  if (row.state == BackupState::publishing && TRY(holds_it(row.final_rel))) {
    return record_in_place(file, row, BackupState::published);
  }
  const std::string rel = file.final_rel ? *file.final_rel : TRY(filing.intended_rel(file));
  // A blocked row's temporary file is only ever removed, and the file then copied afresh.
  const bool may_publish_temp = row.state != BackupState::blocked && row.temp.identity();
  if (!may_publish_temp || !TRY(holds_it(row.temp.rel))) TRY(copy_afresh(file, row, rel));
  // Without a verified file by now, the row says why.
  return row.hash && row.state != BackupState::blocked ? publish_temp(file, row, rel)
                                                       : FileStep<>();
}

FileStep<> Backup::copy_afresh(const FileRow& file, BackupRow& row, const std::string& rel) {
  FileStep<files::File> source =
      shared_.from_source(shared_.plan.source.dir->open_file(file.src.rel));
  if (!source) return fail(source.error());
  Stage stage = TRY(begin(file, rel));
  stage.row.hash.reset();
  const auto fill = [&]() -> FileStep<> {
    if (!stage.temp) return {};
    const FileStep<files::Digest> read =
        pour(shared_, *source, file.src.size, [&](ByteView chunk) -> FileStep<> {
          TRY(write(stage, chunk));
          return {};
        });
    if (!read) return fail(changed_or_gone(read.error()));
    if (!file.has_content(*read)) return fail(changed_or_gone(FileError::source_changed));
    TRY(finish(stage, file));
    return {};
  };
  FileStep<> filled = fill();
  row = stage.row;
  return filled;
}

FileStep<> Backup::publish_temp(const FileRow& file, BackupRow& row, const std::string& rel) {
  TRY(target_.guard());
  const auto record_name = [&](const std::string& name) {
    row.state = BackupState::publishing;
    row.final_rel = name;
    return save_durably(row);
  };
  TRY(record_name(rel));
  const Placed placed =
      TRY(place(shared_, target_, file, {row.temp.rel.value_or(""), rel, rel, true, record_name}));
  row.final_rel = placed.rel;
  if (!placed.is_twin) row.temp = {};
  return record_in_place(file, row,
                         placed.is_twin ? BackupState::target_proven : BackupState::published);
}

FileStep<> Backup::record_in_place(const FileRow& file, BackupRow& row, BackupState state) {
  if (!TRY(cleanup(row))) return {};
  const std::shared_ptr<const Chain> chain = TRY(target_.chain_of(*row.final_rel));
  row.dirs_durable = chain->flush() && chain->is_intact();
  row.durability_unconfirmed = target_.is_network();
  row.state = row.dirs_durable || row.durability_unconfirmed ? state : BackupState::unsafe;
  row.error_code.reset();
  TRY(save(row));
  if (row.is_done()) TRY(record_image(file, row));
  return {};
}

Step<> Backup::record_image(const FileRow& file, const BackupRow& row) {
  if (file.src.kind != FileKind::photo) return {};
  return shared_.db([&](Connection& db) -> SqlResult<void> {
    const std::optional<std::int64_t> image = TRY(shared_.image_of(db, file));
    return image ? ledger::record_image_copy(db, uid_, *image, row) : SqlResult<void>();
  });
}

// Tidying up

Step<> Backup::clean_abandoned() {
  return for_each_file("state IN ('planned', 'copying', 'failed', 'skipped', 'blocked')",
                       [&](const FileRow& file, BackupRow& row) -> Step<> {
                         if (!row.temp.rel || !TRY(cleanup(row))) return {};
                         return save({file.id});
                       });
}

// The library's copy was made from this very file. Other bytes from a card that is still there
// fail only this file's backup, and a card that was taken away pauses the job.
Fault Backup::changed_or_gone(const Fault& fault) const {
  const auto* error = std::get_if<FileError>(&fault);
  const bool is_changed = error != nullptr && *error == FileError::source_changed;
  return is_changed && shared_.plan.source.is_gone(shared_.env) ? Stop(PauseReason::source_gone)
                                                                : fault;
}

// No backup of the file in this run: its drive is away, or its folder cannot be made.
Step<Backup::Stage> Backup::unavailable(Stage stage) {
  stage.row.state = BackupState::failed;
  stage.row.error_code = BackupError::backup_unavailable;
  TRY(save(stage.row));
  return stage;
}

// Removes the row's temporary file. Answers false when it has to stay, which blocks the row. A file
// that cannot be shown to be ours never will be: it stays where it is, listed among the files left
// behind, and the photo is backed up under a fresh name.
Step<bool> Backup::cleanup(BackupRow& row) {
  const files::TempRemoval removal = target_.remove_temp(row.temp);
  if (files::is_cleared(removal) || removal == files::TempRemoval::left_in_place) {
    row.temp = {};
    return true;
  }
  TRY(target_.guard());
  row.state = BackupState::blocked;
  row.error_code =
      row.temp.identity() ? BackupError::backup_temp_changed : BackupError::backup_temp_unowned;
  TRY(save(row));
  return false;
}

// A failure of the file is recorded and the run goes on; a stop leaves it for the next run.
Step<> Backup::give_up(BackupRow& row, const Fault& fault, std::optional<BackupError> code) {
  const Fault cause = as_backup_fault(fault);
  const auto* error = std::get_if<FileError>(&cause);
  if (TRY(cleanup(row))) {
    row = error != nullptr
              ? BackupRow{row.file_id, BackupState::failed, code.value_or(error_of(*error))}
              : BackupRow{row.file_id};
    TRY(save(row));
  }
  if (error == nullptr) return fail(std::get<Stop>(cause));
  return {};
}

Step<> Backup::save(const BackupRow& row) {
  return shared_.call(ledger::save_backup, uid_, row);
}

Step<> Backup::save_durably(const BackupRow& row) {
  return shared_.db([&](Connection& db) {
    return ledger::durably(db, [&] { return ledger::save_backup(db, uid_, row); });
  });
}

Step<> Backup::for_each_file(std::string_view condition,
                             const std::function<Step<>(const FileRow&, BackupRow&)>& visit) {
  for (std::int64_t after = 0;;) {
    const ledger::Rows page = TRY(shared_.rows(condition, page_size, after));
    if (page.empty()) return {};
    for (const FileRow& file : page) {
      BackupRow row = TRY(shared_.call(ledger::load_backup, uid_, file.id));
      TRY(visit(file, row));
    }
    after = page.back().seq;
  }
}

}  // namespace vorlen::import::copy
