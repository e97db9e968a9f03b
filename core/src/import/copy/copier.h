#pragma once

#include <future>
#include <set>

#include "files/read_ahead.h"
#include "import/copy/backup.h"

namespace vorlen::import::copy {

// Copies the files of one batch to verified temporary files, and reports the progress of that.
// Each copy is read back from the disk on a thread of its own while the next is written.
class Copier {
 public:
  // Rows whose copies are proven go to the end of `proven`, in the order in which they were copied.
  Copier(Shared& shared, const Filing& filing, Backup* backup, ledger::Rows& proven)
      : shared_(shared), filing_(filing), backup_(backup), proven_(proven) {}

  // Copies `row` to a durable temporary file, which is then proven while the next row is copied,
  // and settles the row copied before it. A row that is not proven comes to rest as a duplicate,
  // skipped or failed; after a stop, it is planned again, as is the row that was still being
  // proven. While `row` is made durable, the beginning of `next`, the row to be copied after it, is
  // read from the source.
  Step<> copy(FileRow& row, const FileRow* next = nullptr);
  // Settles the last row copied.
  Step<> finish() { return settle_proof(); }

 private:
  struct Proof {
    FileRow* row;
    std::future<IoResult<files::Readback>> read;
  };

  Step<bool> seal_copy(FileRow& row);
  void begin_proof(FileRow& row);
  Step<> settle_proof();
  FileStep<bool> copy_again(FileRow& row);
  FileStep<bool> accept(FileRow& row, IoResult<files::Readback> read);
  Step<> give_up(FileRow& row, const Fault& fault);
  FileStep<bool> try_copy(FileRow& row);
  FileStep<files::File> open_source(const FileRow& row);
  void read_ahead(const FileRow& next);
  FileStep<> write_temps(FileRow& row, const files::File& source, const std::string& rel);
  void report(ImportPhase phase, std::uint64_t bytes_of_file);

  Shared& shared_;
  const Filing& filing_;
  Backup* backup_;
  ledger::Rows& proven_;
  std::uint64_t bytes_before_ = shared_.importer.counts().copy_bytes_done;
  std::set<ImportPhase> reported_;
  Instant last_report_;
  const FileRow* next_ = nullptr;
  // The source of the row with that id, opened and being read ahead.
  std::int64_t ahead_row_ = 0;
  std::unique_ptr<files::ReadAhead> ahead_;
  std::optional<Proof> proof_;  // Last, so that it ends before what it reads goes.
};

// Brings a row to rest after a failure of its own. A stop is passed on, and changes nothing.
Step<> settle_fault(Shared& shared, FileRow& row, const Fault& fault);

}  // namespace vorlen::import::copy
