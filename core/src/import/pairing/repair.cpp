/*
 * Probes photos, dissolves the pairs that the rule rejects and links photos without a partner. All
 * of it runs first on a safety copy, in a transaction that is rolled back, and that report helps
 * decide whether the live catalog is touched. Live, the same passes run as short transactions with
 * pauses between them. `Passes` holds the positions that carry one chunk on to the next, so one
 * object has to serve a whole run. The repair is marked as done separately, by `mark_repaired`.
 */
#include "import/pairing/repair.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <span>

#include "base/log.h"
#include "base/scope_exit.h"
#include "import/pairing/links.h"
#include "import/pairing/safety_copy.h"

namespace vorlen::import::pairing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view stamp_name = "pair_repair";
constexpr int stamp_version = 1;
constexpr int completion_attempts = 3;
constexpr std::size_t chunk_size = 256;
constexpr std::size_t max_conflict_samples = 1000;
constexpr Duration transaction_budget = 20ms;
constexpr Duration pause_between_transactions = 15ms;

// Whether the chunk in hand has used up its time.
using OutOfTime = std::function<bool()>;
// Does some of a pass's work and answers whether there is more.
using Chunk = std::function<SqlResult<bool>(const OutOfTime&)>;

// The passes over one catalog, cut into chunks that each take up where the last one stopped.
class Passes {
 public:
  Passes(sqlite::Connection& db, std::vector<ProbeEntry> probes)
      : db_(db), probes_(std::move(probes)) {}

  // Probes come first because the rule compares the capture times they write, and pairs are
  // dissolved before new links are sought. The chunks hold `this`, so the object must stay put and
  // outlive them.
  std::vector<Chunk> in_order() {
    return {std::bind_front(&Passes::probe_chunk, this),
            std::bind_front(&Passes::reconcile_chunk, this),
            std::bind_front(&Passes::pair_chunk, this)};
  }

  // Gives the probe pass a new list, and answers how many of the last one it applied.
  std::size_t replace_probes(std::vector<ProbeEntry> probes) {
    probes_ = std::move(probes);
    return std::exchange(next_probe_, 0);
  }

  RepairReport report;

 private:
  SqlResult<bool> probe_chunk(const OutOfTime& out_of_time) {
    while (next_probe_ < probes_.size()) {
      TRY(apply_probe(db_, probes_[next_probe_++]));
      if (out_of_time()) break;
    }
    return next_probe_ < probes_.size();
  }

  // Pages by id, and `i.id < p.id` yields a mutual pair once, from its lower id. Only an empty
  // page ends the pass, since a page cut off by time has more behind it: 300 pairs with time to
  // spare make pages of 256, 44 and 0.
  SqlResult<bool> reconcile_chunk(const OutOfTime& out_of_time) {
    const auto pairs =
        TRY(db_.all<std::pair<std::int64_t, std::int64_t>>(R"(
        SELECT i.id, p.id FROM images i JOIN images p ON p.id = i.pair_image_id
        WHERE i.id > ?1 AND i.id < p.id AND p.pair_image_id = i.id
          AND i.origin = 'native' AND p.origin = 'native'
        ORDER BY i.id LIMIT ?2)",
                                                           reconciled_to_, chunk_size));
    for (const auto& [id, partner_id] : pairs) {
      // Moved on per pair rather than per page, so after a stop at id 9 in a page of 5, 9 and 12
      // the next page starts with 12.
      reconciled_to_ = id;
      const std::optional<Row> photo = TRY(load_any(db_, id));
      const std::optional<Row> partner = TRY(load_any(db_, partner_id));
      if (photo && partner && !may_pair(*photo, *partner) && TRY(unpair(db_, id)))
        ++report.unpaired;
      if (out_of_time()) break;
    }
    return !pairs.empty();
  }

  SqlResult<bool> pair_chunk(const OutOfTime& out_of_time) {
    const auto ids = TRY(db_.all<std::int64_t>(R"(
        SELECT id FROM images
        WHERE id > ?1 AND origin = 'native' AND pair_image_id IS NULL AND missing_since IS NULL
        ORDER BY id LIMIT ?2)",
                                               paired_to_, chunk_size));
    // The page was read before any of its photos was linked. If 4 is linked with 7 and both are in
    // it, 7 is passed over when its turn comes; later pages leave it out through `pair_image_id IS
    // NULL`.
    std::set<std::int64_t> linked_as_partner;
    for (const std::int64_t id : ids) {
      paired_to_ = id;
      if (linked_as_partner.contains(id)) continue;
      const PartnerOutcome outcome = TRY(link_with_partner(db_, id));
      count(id, outcome);
      if (outcome.kind == PartnerOutcome::Kind::link) linked_as_partner.insert(outcome.partner_id);
      if (out_of_time()) break;
    }
    return !ids.empty();
  }

  void count(std::int64_t id, const PartnerOutcome& outcome) {
    ++report.examined;
    switch (outcome.kind) {
      case PartnerOutcome::Kind::no_partner: break;
      case PartnerOutcome::Kind::ambiguous: ++report.ambiguous; break;
      case PartnerOutcome::Kind::link: ++report.linked; break;
      // Put in order, so that 4 against 9 and 9 against 4 are one conflict.
      case PartnerOutcome::Kind::conflict: count_conflict(std::minmax(id, outcome.partner_id));
    }
  }

  void count_conflict(std::pair<std::int64_t, std::int64_t> pair) {
    if (!conflicts_.insert(pair).second) return;
    // The old count is compared, so the 1000th conflict is still listed and the 1001st only
    // counted.
    if (report.conflicts++ < max_conflict_samples) report.conflict_samples.push_back(pair);
  }

  sqlite::Connection& db_;
  std::vector<ProbeEntry> probes_;
  std::size_t next_probe_ = 0;
  std::int64_t reconciled_to_ = 0;
  std::int64_t paired_to_ = 0;
  std::set<std::pair<std::int64_t, std::int64_t>> conflicts_;
};

// The copy is left as it was, since the transaction is never committed.
RepairResult<RepairReport> rehearse(const SafetyCopy& copy, const ProbeSet& probes,
                                    const CancellationToken& cancel) {
  sqlite::Connection db = TRY(copy.open());
  const sqlite::Transaction rolled_back = TRY(db.begin_immediate());
  Passes passes(db, probes.entries);
  for (const Chunk& chunk : passes.in_order()) {
    // Never out of time here, so the probe pass takes its whole list in one call, and a cancel is
    // noticed only between chunks.
    while (TRY(chunk([] { return false; }))) {
      if (cancel.is_cancelled()) return fail(RepairError::cancelled());
    }
  }
  return std::move(passes.report);
}

void checkpoint_passive(sqlite::Connection& db) {
  (void)db.execute_batch("PRAGMA wal_checkpoint(PASSIVE)");
}

// Runs one chunk as a transaction, then leaves the catalog to the user's own writes for a moment.
SqlResult<bool> run_live(sqlite::Connection& db, const Chunk& chunk, const Clock& clock,
                         Duration& longest) {
  // The clock starts once the write lock is held, so waiting for another writer does not use up
  // the budget. After an error the work is rolled back but the positions in `Passes` have moved
  // on, so an error has to end the run.
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  const Instant began = clock.now();
  const bool more = TRY(chunk([&] { return clock.now() - began >= transaction_budget; }));
  TRY(transaction.commit());
  longest = std::max(longest, clock.now() - began);

  clock.sleep_for(pause_between_transactions);
  checkpoint_passive(db);
  return more;
}

// Each group's files are looked at again right before its transaction, so that a file rewritten
// while the repair runs does not have the time it was read with written over its new content.
RepairResult<void> probe_in_groups(std::span<const ProbeEntry> probes, const PhotoAccess& access,
                                   Passes& passes,
                                   const std::function<RepairResult<bool>()>& run_transaction) {
  for (std::size_t start = 0; start < probes.size(); start += chunk_size) {
    std::span<const ProbeEntry> rest =
        probes.subspan(start, std::min(chunk_size, probes.size() - start));
    while (true) {
      std::vector<ProbeEntry> applicable;
      std::vector<std::size_t> positions;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!still_applies(rest[i], access)) continue;
        applicable.push_back(rest[i]);
        positions.push_back(i);
      }
      if (applicable.empty()) break;
      passes.replace_probes(std::move(applicable));
      TRY(run_transaction());
      const std::size_t applied = passes.replace_probes({});
      if (applied == 0) break;
      // Goes on behind the last applied entry. If entries 0, 2 and 3 were applicable and time
      // allowed two, `positions[1]` is 2 and the new rest begins at entry 3, whose file is then
      // checked again.
      rest = rest.subspan(positions[applied - 1] + 1);
    }
  }
  return {};
}

RepairResult<RepairReport> apply_live(sqlite::Connection& db, std::span<const ProbeEntry> probes,
                                      const PhotoAccess& access, const CancellationToken& cancel,
                                      const Clock& clock) {
  // An automatic checkpoint would lengthen whichever commit it falls on.
  const auto autocheckpoint = TRY(db.one<std::int64_t>("PRAGMA wal_autocheckpoint"));
  TRY(db.execute_batch("PRAGMA wal_autocheckpoint = 0"));
  // Runs on every way out, a cancel included, since the setting stays with the connection, which
  // outlives this call.
  const ScopeExit restore([&] {
    checkpoint_passive(db);
    (void)db.execute_batch(fmt::format("PRAGMA wal_autocheckpoint = {}", autocheckpoint));
  });

  Passes passes(db, {});
  const std::vector<Chunk> chunks = passes.in_order();
  const auto run = [&](const Chunk& chunk) -> RepairResult<bool> {
    if (cancel.is_cancelled()) return fail(RepairError::cancelled());
    return TRY(run_live(db, chunk, clock, passes.report.longest_transaction));
  };
  TRY(probe_in_groups(probes, access, passes, [&] { return run(chunks.front()); }));
  for (const Chunk& chunk : std::span(chunks).subspan(1)) {
    while (TRY(run(chunk))) {}
  }
  return std::move(passes.report);
}

// Counts what was collected, not what was applied, and comes last because the live run replaces
// the report.
void count_probes(RepairReport& report, const ProbeSet& probes) {
  for (const ProbeEntry& entry : probes.entries) {
    if (entry.capture_time) ++report.probes_with_time;
    if (!entry.stamp) ++report.probes_failed;
  }
  report.probes_skipped = probes.skipped;
}

// Check and stamp share one transaction, so a photo added in between cannot slip past the check:
// the write then fails as busy, and the caller starts over. Being deferred, it takes no write lock
// while photos still lack a probe.
SqlResult<bool> stamp_if_ready(sqlite::Connection& db) {
  sqlite::Transaction transaction = TRY(db.begin_deferred());
  if (TRY(has_unprobed(db))) return false;
  TRY(db.execute("INSERT OR REPLACE INTO derived_version (name, version) VALUES (?1, ?2)",
                 stamp_name, stamp_version));
  TRY(transaction.commit());
  return true;
}

}  // namespace

SqlResult<bool> mark_repaired(sqlite::Connection& db) {
  for (int attempt = 0; attempt < completion_attempts; ++attempt) {
    SqlResult<bool> stamped = stamp_if_ready(db);
    // A result that holds false ends the loop too; only a busy error leads to another attempt.
    if (stamped || !stamped.error().is_busy()) return stamped;
  }
  log_line("pair repair completion deferred; the catalog stayed busy");
  return false;
}

SqlResult<bool> needs_repair(sqlite::Connection& db) {
  return db.one<bool>(R"(
      SELECT NOT EXISTS (SELECT 1 FROM derived_version WHERE name = ?1 AND version > 0)
         AND EXISTS (SELECT 1 FROM images WHERE origin = 'native'))",
                      stamp_name);
}

RepairResult<RepairReport> repair_pairs(sqlite::Connection& db, const PhotoAccess& access,
                                        const CancellationToken& cancel, const Clock& clock) {
  const ProbeSet probes = TRY(collect_probes(db, access, cancel));
  if (cancel.is_cancelled()) return fail(RepairError::cancelled());

  SafetyCopy copy = TRY(SafetyCopy::take(db, cancel, clock));
  RepairReport report = TRY(rehearse(copy, probes, cancel));
  // Probes alone are reason enough, since applying them writes to the catalog even when no link
  // changes. The copy is kept before the first live write, so a failure to keep it leaves the
  // catalog untouched.
  if (!probes.entries.empty() || report.linked > 0 || report.unpaired > 0) {
    Path backup = TRY(std::move(copy).keep());
    report = TRY(apply_live(db, probes.entries, access, cancel, clock));
    report.backup = std::move(backup);
  }
  count_probes(report, probes);
  return report;
}

}  // namespace vorlen::import::pairing
