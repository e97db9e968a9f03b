#include "catalog/search/trigram_index.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <set>

#include "base/clock.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/unicode.h"

namespace vorlen::catalog::search {
namespace {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int format_version = 3;
constexpr std::int64_t first_batch = 32;
constexpr Milliseconds batch_time = 10ms;
constexpr auto batch_pause = 2ms;
constexpr auto lock_patience = 10ms;

std::atomic<double> longest_transaction_ms = 0;

void note_transaction(Milliseconds took) {
  double longest = longest_transaction_ms.load();
  while (took.count() > longest &&
         !longest_transaction_ms.compare_exchange_weak(longest, took.count())) {}
}

// A build under way, of the catalog file at `path`, until its library is left. One that was left
// may go on for as long as a drive that has gone keeps it hanging, and keeps no other catalog
// opened afresh at the same path from being built, nor is taken for that one's build.
struct Build {
  std::string path;
  CancellationToken closing;  // Its lease's.
};
using Builds = std::list<Build>;

bool is_building(const Builds& builds, const std::string& path) {
  return std::ranges::any_of(builds, [&](const Build& build) {
    return build.path == path && !build.closing.is_cancelled();
  });
}

// The builds under way. Each holds a share, as it may outlive `main`.
std::shared_ptr<Guarded<Builds>> running_builds() {
  static const auto builds = std::make_shared<Guarded<Builds>>();
  return builds;
}

std::int64_t next_batch_size(std::int64_t size, Milliseconds took) {
  const double pace = batch_time / std::max(took, Milliseconds(0.1));
  const auto ideal = static_cast<std::int64_t>(static_cast<double>(size) * pace);
  return std::clamp(std::clamp<std::int64_t>(ideal, 8, 4096), size / 2, size * 2);
}

// The index merges its pieces a little at each commit of the build, no more than this many pages,
// rather than all at once at some commit that a decision would then wait for.
constexpr int merge_pages = 64;
constexpr int catalog_automerge = 8;

SqlResult<void> set_automerge(sqlite::Connection& db, int level) {
  TRY(db.execute(R"(
      INSERT INTO search_filename_trigram (search_filename_trigram, rank) VALUES ('automerge', ?1))",
                 level));
  return {};
}

// The last of the next `size` owners after `done`, found before the writer is taken: the owners
// may lie far apart, and looking for them is no business of the lock.
SqlResult<std::optional<std::int64_t>> batch_end(sqlite::Connection& db, std::int64_t done,
                                                 std::int64_t size) {
  return db.one<std::optional<std::int64_t>>(R"(
      SELECT max(owner_id) FROM (SELECT owner_id FROM search_owner_document
                                 WHERE owner_id > ?1 ORDER BY owner_id LIMIT ?2))",
                                             done, size);
}

// Indexes the owners after `done` up to `end`. Each batch clears its own stretch, since emptying an
// old index at once would hold up the writer.
SqlResult<void> index_batch(sqlite::Connection& db, std::int64_t done, std::int64_t end) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  TRY(db.execute("DELETE FROM search_filename_trigram WHERE rowid > ?1 AND rowid <= ?2", done,
                 end));
  TRY(db.execute(R"(
      INSERT INTO search_filename_trigram (rowid, filename)
      SELECT owner_id, filename FROM search_owner_document
      WHERE owner_id > ?1 AND owner_id <= ?2)",
                 done, end));
  TRY(db.execute(R"(
      INSERT INTO search_filename_trigram (search_filename_trigram, rank) VALUES ('merge', ?1))",
                 merge_pages));
  TRY(db.execute("UPDATE search_index_state SET last_id = ?1", end));
  TRY(transaction.commit());
  return {};
}

// Declares the index complete unless an owner beyond `done` has come meanwhile. The search for one
// runs before the writer is taken; the revision of the names, which every change of an owner
// raises once the build is under way, tells whether its answer still holds.
SqlResult<bool> finish(sqlite::Connection& db, std::int64_t done) {
  const auto revision = TRY(db.one<std::int64_t>("SELECT revision FROM search_filename_revision"));
  if (TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM search_owner_document WHERE owner_id > ?1)",
                       done))) {
    return false;
  }
  const Instant began = system_clock().now();
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  // Before the first batch no change is counted, but then there is no owner to look past either.
  if (done > 0 ? !TRY(db.one<bool>("SELECT revision = ?1 FROM search_filename_revision", revision))
               : TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM search_owner_document)"))) {
    return false;
  }
  // Rows left over from an index that failed its check.
  TRY(db.execute("DELETE FROM search_filename_trigram WHERE rowid > ?1", done));
  TRY(set_automerge(db, catalog_automerge));
  TRY(db.execute(R"(
      UPDATE search_index_state
      SET available = 1, source_revision = (SELECT revision FROM search_filename_revision))"));
  TRY(transaction.commit());
  note_transaction(system_clock().now() - began);
  return true;
}

// An index that does not hold exactly one row for each photo is given up, to be built anew.
Searched<void> verify_trigram(sqlite::Connection& db) {
  const SqlResult<bool> agrees = db.one<bool>(R"(
      SELECT NOT EXISTS (SELECT 1 FROM search_owner_document d
                         LEFT JOIN search_filename_trigram f ON f.rowid = d.owner_id
                         WHERE f.rowid IS NULL)
         AND (SELECT count(*) FROM search_owner_document)
           = (SELECT count(*) FROM search_filename_trigram))");
  if (agrees.value_or(false)) return {};
  TRY(db.execute("UPDATE search_index_state SET available = 0, last_id = 0"));
  return fail(SearchError::invalid("search index verification failed"));
}

Searched<void> rebuild_trigram_with_cancel(sqlite::Connection& db, const CancellationToken& stop) {
  TRY(db.execute_batch("PRAGMA wal_autocheckpoint = 0"));
  TRY(db.execute(R"(
      UPDATE search_index_state SET available = 0, format_version = ?1, last_id = 0
      WHERE format_version <> ?1)",
                 format_version));
  TRY(set_automerge(db, 0));
  std::int64_t done = TRY(db.one<std::int64_t>("SELECT last_id FROM search_index_state"));
  for (std::int64_t size = first_batch; !stop.wait_for(batch_pause);) {
    const std::optional<std::int64_t> end = TRY(batch_end(db, done, size));
    if (!end) {
      if (!TRY(finish(db, done))) continue;
      return stop.is_cancelled() ? Searched<void>() : verify_trigram(db);
    }
    const Instant began = system_clock().now();
    TRY(index_batch(db, done, *end));
    const Milliseconds took = system_clock().now() - began;
    note_transaction(took);
    done = *end;
    size = next_batch_size(size, took);
    TRY(db.execute_batch("PRAGMA wal_checkpoint(PASSIVE)"));
  }
  return {};
}

void build(CatalogConnection& db) {
  const CancellationToken stop = db.lease()->closing();
  db.set_busy_timeout(lock_patience);
  Searched<void> built = rebuild_trigram_with_cancel(db, stop);
  while (!built && built.error().is_busy) {
    if (stop.wait_for(lock_patience)) return;
    built = rebuild_trigram_with_cancel(db, stop);
  }
  if (!built) log_line("search index rebuild failed: {}", built.error().message());
}

}  // namespace

SqlResult<bool> index_available(sqlite::Connection& db) {
  return db.one<bool>("SELECT format_version = ?1 AND available = 1 FROM search_index_state",
                      format_version);
}

SqlResult<SearchIndexState> index_state(sqlite::Connection& db) {
  // Asked first, so that a build that ends just now is not taken for one that failed.
  const bool building = is_building(*running_builds()->lock(), db.path());
  if (TRY(index_available(db))) return IndexAvailable{};
  if (!building) return IndexUnavailable{};
  const auto [completed, total] = TRY(db.one<std::pair<std::int64_t, std::int64_t>>(
      "SELECT last_id, (SELECT coalesce(max(id), 0) FROM images) FROM search_index_state"));
  return IndexBuilding{completed, total};
}

std::optional<std::string> literal_fts(std::string_view key) {
  const std::u32string points = unicode::code_points(key);
  if (points.size() < 3 || key.contains('\0')) return std::nullopt;
  std::set<std::string> trigrams;
  for (std::size_t at = 0; at + 3 <= points.size(); ++at) {
    const std::string trigram = unicode::from_code_points(points.substr(at, 3));
    trigrams.insert('"' + text::replace_all(trigram, "\"", "\"\"") + '"');
  }
  return text::join(trigrams, " AND ");
}

SqlResult<void> schedule_trigram_rebuild(CatalogConnection& db) {
  if (TRY(index_available(db))) return {};
  const auto running = running_builds();
  const auto builds = running->lock();
  if (is_building(*builds, db.path())) return {};
  CatalogConnection worker = TRY(db.open_worker());
  const auto own = builds->insert(builds->end(), {db.path(), db.lease()->closing()});
  auto thread = Thread::spawn("search-index", [running, own, worker = std::move(worker)]() mutable {
    const ScopeExit leave([&] { running->lock()->erase(own); });
    build(worker);
  });
  if (!thread) {
    builds->erase(own);
    return fail(sqlite::Error{0, "the index thread could not be started"});
  }
  thread->detach();
  return {};
}

Milliseconds longest_build_transaction() {
  return Milliseconds(longest_transaction_ms.load());
}

SqlResult<void> resume_trigram_rebuild(CatalogConnection& db) {
  if (TRY(db.one<bool>("SELECT format_version = 0 FROM search_index_state"))) return {};
  return schedule_trigram_rebuild(db);
}

}  // namespace vorlen::catalog::search
