#pragma once

#include "import/copy/backup_ledger.h"
#include "import/copy/filing.h"

namespace vorlen::import::copy {

// The second copy of every file, in a folder that mirrors the library's. Its bytes are written
// while the library's are, so that the card is read once, and it is published after the last
// batch. A backup that fails never fails the library's copy.
class Backup {
 public:
  // One file's backup while it is written. Without an open `temp`, there is nothing to write to.
  struct Stage {
    ledger::BackupRow row;
    std::optional<files::File> temp = {};
  };

  Backup(Shared& shared, const BackupPlan& plan, const std::string& tag);

  Step<Stage> begin(const FileRow& file, const std::string& rel);
  Step<> write(Stage& stage, ByteView chunk);
  // `file` has the content that was written.
  Step<> finish(Stage& stage, const FileRow& file);
  Step<> abort(Stage& stage);

  // Comes first in every run: what failed in an earlier one is tried again in this one.
  Step<> reopen_for_resume();
  // Publishes what was staged, and copies afresh what is in the library and was not. What failed
  // in this run waits for the next one.
  Step<> run(const Filing& filing);
  // Removes what was staged for files that did not reach the library.
  Step<> clean_abandoned();
  const std::vector<std::string>& temps_left() const { return target_.temps_left(); }

 private:
  using BackupRow = ledger::BackupRow;

  FileStep<> back_up(const FileRow& file, BackupRow& row, const Filing& filing);
  FileStep<> copy_afresh(const FileRow& file, BackupRow& row, const std::string& rel);
  FileStep<> publish_temp(const FileRow& file, BackupRow& row, const std::string& rel);
  FileStep<> record_in_place(const FileRow& file, BackupRow& row, ledger::BackupState state);
  Step<> record_image(const FileRow& file, const BackupRow& row);

  Fault changed_or_gone(const Fault& fault) const;
  Step<Stage> unavailable(Stage stage);
  Step<bool> cleanup(BackupRow& row);
  // `code` says why, when `fault` fails the file.
  Step<> give_up(BackupRow& row, const Fault& fault,
                 std::optional<ledger::BackupError> code = std::nullopt);
  Step<> save(const BackupRow& row);
  Step<> save_durably(const BackupRow& row);
  Step<> for_each_file(std::string_view condition,
                       const std::function<Step<>(const FileRow&, BackupRow&)>& visit);

  Shared& shared_;
  std::string uid_;
  Target target_;
};

}  // namespace vorlen::import::copy
