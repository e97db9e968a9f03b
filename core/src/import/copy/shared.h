#pragma once

#include "import/cataloguing/importer.h"
#include "import/copy/target.h"

namespace vorlen::import::copy {

using ledger::FileError;
using ledger::FileKind;
using ledger::FileRow;
using ledger::FileState;
using sqlite::Connection;

// The digest of a file as the disk has it, read through `buffer`; cancelling stops it. Unlike the
// rest of a run, this may be called on a thread of its own.
IoResult<files::Readback> read_back(const files::Dir& root, std::string_view rel,
                                    std::span<std::uint8_t> buffer,
                                    const CancellationToken& cancel);

// What the stages of one run share. It is used on the job's thread only.
struct Shared {
  ImportEnv& env;
  const PreparedImport& prepared;
  const CopyPlan& plan;
  const CancellationToken& cancel;
  Importer& importer;
  Target& library;

  const record::JobId job = prepared.job.value();
  ScanCounts scan = {};
  Bytes buffer = Bytes(std::size_t{1} << 20);
  std::uint64_t duplicate_budget = plan.duplicate_budget;
  // Files that an earlier run copied, and whose names now hold something else.
  std::uint64_t replaced_sources = 0;

  // Runs `work` on the catalog, and again after a wait while that is busy.
  template <class Work>
  auto db(const Work& work) const {
    using Outcome = std::invoke_result_t<Work, Connection&>;
    using Answer = Step<typename Outcome::value_type>;
    for (std::size_t tries = 1;; ++tries) {
      std::optional<Outcome> outcome;
      env.with_catalog([&](Connection& connection) { outcome.emplace(work(connection)); });
      if (!outcome) return Answer(fail(ImportError::no_catalog()));
      if (*outcome || !wait_to_retry(outcome->error(), tries)) {
        return std::move(*outcome).map_error([](const auto& e) { return Stop(ImportError(e)); });
      }
    }
  }
  // The same for one function: `call(ledger::totals, job)`.
  template <class Function, class... Args>
  auto call(Function function, const Args&... args) const {
    return db([&](Connection& connection) { return function(connection, args...); });
  }
  Step<ledger::Rows> rows(std::string_view condition, std::int64_t limit = -1,
                          std::int64_t after_seq = 0) const {
    return call(ledger::select, job, condition, limit, after_seq);
  }

  Step<> check_cancel() const;
  // What it means that a file of the source cannot be read.
  Fault source_fault() const;
  template <class T>
  FileStep<T> from_source(IoResult<T> result) const {
    return std::move(result).map_error([&](const IoError&) { return source_fault(); });
  }

  // The digest of a file as the disk has it, which also makes its data durable.
  IoResult<files::Readback> read_back(const files::Dir& root, std::string_view rel) {
    return copy::read_back(root, rel, buffer, cancel);
  }
  // Whether that file can be read and has the row's content. Cancelling stops it.
  Step<bool> holds_content(const files::Dir& root, std::string_view rel, const FileRow& row);

  // Removes the row's temporary file. Answers false if it is stuck, which blocks the row.
  Step<bool> drop_temp(FileRow& row);
  // The same, and then the row comes to rest in `state`.
  Step<> finish_row(FileRow& row, FileState state, std::optional<FileError> error = std::nullopt);

  // The `rel_path` that the catalog has for a file of the destination.
  std::string catalog_path(std::string_view rel) const;
  // The photo that the row became or duplicates.
  SqlResult<std::optional<std::int64_t>> image_of(Connection& connection, const FileRow& row) const;

  bool wait_to_retry(const sqlite::Error& error, std::size_t tries) const;
};

}  // namespace vorlen::import::copy
