/*
 * Gives the stages of a run their common ways to retry the catalog, read files back and bring a
 * ledger row to rest. Failures are sorted into those that stop the run and those that concern one
 * file. For temporary files the disk is changed first and the ledger second.
 */
#include "import/copy/shared.h"

#include "import/relative_path.h"

namespace vorlen::import::copy {

// `tries` counts from 1. A busy catalog gets four tries in all, with waits of 50, 200 and 800 ms
// between them; the fourth failure is final.
bool Shared::wait_to_retry(const sqlite::Error& error, std::size_t tries) const {
  constexpr std::array waits_ms = {50, 200, 800};
  if (!error.is_busy() || tries > waits_ms.size()) return false;
  env.clock().sleep_for(std::chrono::milliseconds(waits_ms.at(tries - 1)));
  return true;
}

Step<> Shared::check_cancel() const {
  if (cancel.is_cancelled()) return fail(Cancelled());
  return {};
}

Fault Shared::source_fault() const {
  if (plan.source.is_gone(env)) return Stop(PauseReason::source_gone);
  return FileError::file_unreadable;
}

IoResult<files::Readback> read_back(const files::Dir& root, std::string_view rel,
                                    std::span<std::uint8_t> buffer,
                                    const CancellationToken& cancel) {
  return files::readback(root, rel, buffer, [&](std::uint64_t) -> IoResult<void> {
    if (cancel.is_cancelled()) return fail(IoError{IoErrorKind::interrupted, "cancelled"});
    return {};
  });
}

Step<bool> Shared::holds_content(const files::Dir& root, std::string_view rel, const FileRow& row) {
  const IoResult<files::Readback> found = read_back(root, rel);
  // A read broken off by cancelling must not pass for different content. Any other failed read
  // answers false.
  if (!found) TRY(check_cancel());
  return found && row.has_content(found->digest);
}

Step<bool> Shared::drop_temp(FileRow& row) {
  if (!row.temp.rel) return true;
  if (library.remove_temp(row.temp) == files::TempRemoval::stuck) {
    TRY(call(ledger::set_state, row.id, FileState::blocked, FileError::temp_left));
    return false;
  }
  // Cleared only after the removal: if the run dies in between, the ledger still names the file
  // and a later removal can find it gone.
  row.temp = {};
  TRY(call(ledger::set_temp, row.id, row.temp));
  return true;
}

Step<> Shared::finish_row(FileRow& row, FileState state, std::optional<FileError> error) {
  // A stuck file leaves the row blocked: the step succeeds, but `state` is not written.
  if (!TRY(drop_temp(row))) return {};
  return call(ledger::set_state, row.id, state, error);
}

std::string Shared::catalog_path(std::string_view rel) const {
  return prepared.paths().stored_rel(join_path(prepared.subfolder, rel));
}

SqlResult<std::optional<std::int64_t>> Shared::image_of(Connection& connection,
                                                        const FileRow& row) const {
  // A known duplicate wins. A row with neither that id nor a final path gives nothing, without a
  // query.
  if (row.duplicate_image_id || !row.final_rel) return row.duplicate_image_id;
  return connection.optional<std::int64_t>(
      "SELECT id FROM images WHERE root_id = ?1 AND rel_path = ?2 AND missing_since IS NULL",
      prepared.root_id, catalog_path(*row.final_rel));
}

}  // namespace vorlen::import::copy
