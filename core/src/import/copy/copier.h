#pragma once

#include <set>

#include "files/read_ahead.h"
#include "import/copy/backup.h"

namespace vorlen::import::copy {

// Copies the files of one batch to verified temporary files, and reports the progress of that.
class Copier {
 public:
  Copier(Shared& shared, const Filing& filing, Backup* backup)
      : shared_(shared), filing_(filing), backup_(backup) {}

  // Answers whether `row` is now ready to be published. If not, it has come to rest as a
  // duplicate, skipped or failed; after a stop it is planned again. While `row` is made durable and
  // proven, the beginning of `next`, the row to be copied after it, is read from the source.
  Step<bool> copy(FileRow& row, const FileRow* next = nullptr);

 private:
  FileStep<bool> try_copy(FileRow& row);
  FileStep<files::File> open_source(const FileRow& row);
  void read_ahead(const FileRow& next);
  FileStep<> write_temps(FileRow& row, const files::File& source, const std::string& rel);
  void report(ImportPhase phase, std::uint64_t bytes_of_file);

  Shared& shared_;
  const Filing& filing_;
  Backup* backup_;
  std::uint64_t bytes_before_ = shared_.importer.counts().copy_bytes_done;
  std::set<ImportPhase> reported_;
  Instant last_report_;
  const FileRow* next_ = nullptr;
  // The source of the row with that id, opened and being read ahead.
  std::int64_t ahead_row_ = 0;
  std::unique_ptr<files::ReadAhead> ahead_;
};

// Brings a row to rest after a failure of its own. A stop is passed on, and changes nothing.
Step<> settle_fault(Shared& shared, FileRow& row, const Fault& fault);

}  // namespace vorlen::import::copy
