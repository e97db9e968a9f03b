#pragma once

#include <functional>

#include "base/sqlite/connection.h"
#include "files/library_roots.h"

// Gives a quick fingerprint to the imported photos that lack one, so that they can be recognised
// again after a move or on a card.
namespace vorlen::catalog::identity_backfill {

struct BackfillReport {
  std::int64_t resume_after = 0;  // The id of the last photo that was dealt with.
  std::uint64_t fingerprinted = 0;
  std::uint64_t unreadable = 0;        // Gone, unreadable, or no longer of the recorded size.
  std::uint64_t root_unavailable = 0;  // Passed over, and not marked.
  bool paused = false;
};

struct Options {
  std::int64_t resume_after = 0;
  bool retry_unreadable = true;
  // Asked before each photo. Answering false pauses the run.
  std::function<bool()> may_proceed = [] { return true; };
  // Called after each batch that was written.
  std::function<void(const BackfillReport&)> progress = [](const BackfillReport&) {};
  std::function<files::SourceResult<files::Dir>(const Path&)> open_root = files::open_root;
};

// How many photos a run that retries the unreadable ones would look at.
SqlResult<std::uint64_t> count_pending(sqlite::Connection& db);

// Runs `work` on a connection to the catalog that is opened for it and let go of after it.
using WithCatalog =
    std::function<SqlResult<void>(const std::function<SqlResult<void>(sqlite::Connection&)>& work)>;

// No transaction is open while a file is read.
SqlResult<BackfillReport> run(sqlite::Connection& db, const Options& options = {});
// The same, with no connection held while a file is read either, so that a drive that hangs keeps
// no connection to the catalog, nor the library, from being let go of.
SqlResult<BackfillReport> run(const WithCatalog& with_catalog, const Options& options = {});

}  // namespace vorlen::catalog::identity_backfill
