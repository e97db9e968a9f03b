#include "import/copy/copier.h"

#include "import/copy/duplicates.h"
#include "import/copy/transfer.h"

namespace vorlen::import::copy {
namespace {

constexpr auto report_interval = std::chrono::milliseconds(100);
// Enough of a large raw file to keep the source busy while the one before is sealed, and little
// beside what the system caches anyway.
constexpr std::uint64_t read_ahead_bytes = std::uint64_t{64} << 20;

bool is_worth_retrying(const Fault& fault) {
  using enum FileError;
  const auto* error = std::get_if<FileError>(&fault);
  return error != nullptr &&
         (*error == file_unreadable || *error == source_changed || *error == verify_failed);
}

}  // namespace

Step<> settle_fault(Shared& shared, FileRow& row, const Fault& fault) {
  if (const auto* stop = std::get_if<Stop>(&fault)) return fail(*stop);
  const FileError error = std::get<FileError>(fault);
  const bool is_by_rule = error == FileError::same_name || error == FileError::other_files_off;
  // It was never published, so it keeps no name that a later run could take for its own.
  TRY(shared.call(ledger::reset, row.id));
  return shared.finish_row(row, is_by_rule ? FileState::skipped : FileState::failed, error);
}

Step<> Copier::copy(FileRow& row, const FileRow* next) {
  next_ = next;
  const Step<bool> sealed = seal_copy(row);
  // The row before is settled whatever became of this one, so that rows go on in their order.
  if (const Step<> settled = settle_proof(); !settled) {
    if (sealed && *sealed) (void)shared_.finish_row(row, FileState::planned);
    return settled;
  }
  if (TRY(sealed)) begin_proof(row);
  return {};
}

// Answers whether the row now has a durable temporary file to prove. If not, it has come to rest.
Step<bool> Copier::seal_copy(FileRow& row) {
  TRY(shared_.check_cancel());
  TRY(shared_.call(ledger::mark_copying, row.id));
  FileStep<bool> copied = try_copy(row);
  if (!copied && is_worth_retrying(copied.error())) {
    if (!TRY(shared_.drop_temp(row))) return false;
    copied = try_copy(row);
  }
  if (!copied) {
    TRY(give_up(row, copied.error()));
    return false;
  }
  bytes_before_ += row.src.size;
  if (!*copied) shared_.env.copy_bytes_completed(row.src.size);
  return *copied;
}

void Copier::begin_proof(FileRow& row) {
  proof_.emplace(
      &row, std::async(std::launch::async, [&root = shared_.library.root(), rel = *row.temp.rel,
                                            cancel = shared_.cancel] {
        Bytes buffer(std::size_t{1} << 20);
        return read_back(root, rel, buffer, cancel);
      }));
}

Step<> Copier::settle_proof() {
  if (!proof_) return {};
  FileRow& row = *proof_->row;
  FileStep<bool> ready = [&] {
    // It waits for the read of the library's copy.
    const Whereabouts::Visit here = shared_.library.visit();
    return accept(row, proof_->read.get());
  }();
  proof_.reset();
  if (!ready) {
    bytes_before_ -= row.src.size;
    if (is_worth_retrying(ready.error())) {
      if (!TRY(shared_.drop_temp(row))) return {};
      ready = copy_again(row);
      if (ready) bytes_before_ += row.src.size;
    }
  }
  if (!ready) return give_up(row, ready.error());
  shared_.env.copy_bytes_completed(row.src.size);
  if (*ready) proven_.push_back(std::move(row));
  return {};
}

// After a failed proof, the row is copied once more and proven at once. Answers whether it is
// ready to be published; if not, it has come to rest as a duplicate.
FileStep<bool> Copier::copy_again(FileRow& row) {
  if (!TRY(try_copy(row))) return false;
  const Whereabouts::Visit here = shared_.library.visit();
  return accept(row, shared_.read_back(shared_.library.root(), *row.temp.rel));
}

FileStep<bool> Copier::accept(FileRow& row, IoResult<files::Readback> read) {
  row.verify_cached = !TRY(judge_readback(shared_, shared_.library, std::move(read), row));
  return true;
}

// Brings a row that failed to rest. A stop plans it again, and is passed on.
Step<> Copier::give_up(FileRow& row, const Fault& fault) {
  if (std::holds_alternative<Stop>(fault)) (void)shared_.finish_row(row, FileState::planned);
  return settle_fault(shared_, row, fault);
}

FileStep<bool> Copier::try_copy(FileRow& row) {
  if (row.src.kind == FileKind::other && !shared_.plan.copies_other_files()) {
    return fail(FileError::other_files_off);
  }
  const std::string rel = TRY(filing_.intended_rel(row));
  const files::File source = TRY(open_source(row));
  const files::Metadata status = TRY(shared_.from_source(source.metadata()));
  row.src.size = status.size;
  row.src.modified = status.modified;

  if (row.src.kind == FileKind::photo) {
    if (status.size == 0) return fail(FileError::file_unreadable);
    report(ImportPhase::copying, 0);
    const auto read = [&](std::uint64_t bytes) { report(ImportPhase::copying, bytes); };
    if (TRY(prove_duplicate(shared_, row, source, read))) {
      TRY(shared_.call(ledger::mark_duplicate, row));
      return false;
    }
  }
  TRY(write_temps(row, source, rel));
  row.intended_rel = row.final_rel = rel;
  return true;
}

FileStep<> Copier::write_temps(FileRow& row, const files::File& source, const std::string& rel) {
  Target& library = shared_.library;
  const files::File temp = TRY(library.create_temp(
      rel, row.temp, [&] { return shared_.call(ledger::set_temp, row.id, row.temp); }));
  std::optional<Backup::Stage> stage;
  if (backup_ != nullptr) stage = TRY(backup_->begin(row, rel));

  std::uint64_t written = 0;
  const FileStep<files::Digest> poured =
      pour(shared_, source, row.src.size, [&](ByteView chunk) -> FileStep<> {
        {
          const Whereabouts::Visit here = library.visit();
          TRY(library.judge(write_chunk(temp, chunk)));
        }
        if (stage) TRY(backup_->write(*stage, chunk));
        report(ImportPhase::copying, written += chunk.size());
        return {};
      });
  if (!poured && stage) TRY(backup_->abort(*stage));
  row.take_content(TRY(poured));

  if (next_ != nullptr) read_ahead(*next_);
  report(ImportPhase::verifying, written);
  if (stage) TRY(backup_->finish(*stage, row));
  const Whereabouts::Visit here = library.visit();
  return seal(library, temp, row);
}

// The file read ahead is the one opened for the copy, so that a source that forgets its cache when
// a file is opened again is still read once.
FileStep<files::File> Copier::open_source(const FileRow& row) {
  const std::unique_ptr<files::ReadAhead> ahead = std::move(ahead_);
  if (ahead && ahead_row_ == row.id) return std::move(*ahead).take();
  return shared_.from_source(shared_.plan.source.dir->open_file(row.src.rel));
}

void Copier::read_ahead(const FileRow& next) {
  // One that cannot be opened now is opened again in its turn, which says why it fails.
  IoResult<files::File> file = shared_.plan.source.dir->open_file(next.src.rel);
  if (!file) return;
  ahead_row_ = next.id;
  ahead_ = std::make_unique<files::ReadAhead>(std::move(*file), read_ahead_bytes);
}

void Copier::report(ImportPhase phase, std::uint64_t bytes_of_file) {
  const Instant now = shared_.env.clock().now();
  if (!reported_.insert(phase).second && now - last_report_ < report_interval) return;
  last_report_ = now;
  shared_.importer.counts().copy_bytes_done = bytes_before_ + bytes_of_file;
  shared_.importer.enter(phase, shared_.scan);
}

}  // namespace vorlen::import::copy
