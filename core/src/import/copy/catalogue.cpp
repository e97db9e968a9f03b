/*
 * Goes through the job's published and unsafe rows in pages, and for each page hands the photos to
 * the importer before it settles the rows. A row moves on by what the catalog then holds, not by
 * what the importer reported. Photos come first because a sidecar can only be attached once its
 * photo has an image.
 */
#include "import/copy/catalogue.h"

#include "import/relative_path.h"

namespace vorlen::import::copy {
namespace {

constexpr std::int64_t page_size = 512;

Step<std::vector<Candidate>> candidates_of(const Shared& shared, const ledger::Rows& rows) {
  std::vector<Candidate> candidates;
  for (const FileRow& row : rows) {
    const std::optional<ImageFormat> format = photo_format_of(row.final_rel.value_or(""));
    if (row.src.kind != FileKind::photo || !format) continue;
    // An unsafe row keeps its state, so only the catalog tells whether it was here before.
    if (row.state == FileState::unsafe &&
        TRY(shared.db([&](Connection& db) { return shared.image_of(db, row); }))) {
      // Already an image from an earlier run; without this check it would be handed to the
      // importer again in each run.
      continue;
    }
    candidates.push_back({shared.catalog_path(*row.final_rel), row.src.shoot_key, *format,
                          row.expected_hash, row.src.capture_ts});
  }
  return candidates;
}

// Answers whether its photo is in the catalog.
SqlResult<bool> attach_sidecar(Connection& db, const Shared& shared, const FileRow& row) {
  // The sidecar finds its photo through the job's row for it, and that row finds the image. If
  // either is absent, the answer is false and the sidecar keeps its state.
  const auto photo = TRY(ledger::load_seq(db, shared.job, row.src.parent_seq.value_or(0)));
  if (!photo) return false;
  const std::optional<std::int64_t> image = TRY(shared.image_of(db, *photo));
  if (!image) return false;
  TRY(db.execute(R"(
      INSERT OR REPLACE INTO image_sidecars (image_id, rel_path, kind, size, hash, verified_at)
      VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
                 image, row.final_rel, extension_of(row.src.rel), row.src.size, row.expected_hash));
  return true;
}

SqlResult<void> mark_done(Connection& db, const Shared& shared, const ledger::Rows& rows) {
  sqlite::Transaction transaction = TRY(db.begin_immediate());
  for (const FileRow& row : rows) {
    // Unsafe rows were offered to the importer too, but keep their state, which still tells that
    // their folder was not confirmed as flushed.
    if (row.state != FileState::published) continue;
    if (row.src.kind == FileKind::photo) {
      if (TRY(shared.image_of(db, row))) TRY(ledger::set_state(db, row.id, FileState::catalogued));
    } else if (row.src.kind == FileKind::other || TRY(attach_sidecar(db, shared, row))) {
      TRY(ledger::set_state(db, row.id, FileState::recorded));
    }
  }
  return transaction.commit();
}

}  // namespace

Step<> catalogue_published(Shared& shared) {
  // `after` moves past each page whether or not its rows were settled. Those that stay `published`
  // still match the condition, and would otherwise be fetched forever. With 1200 rows the pages
  // hold 512, 512 and 176, and a fourth, empty one ends the loop.
  for (std::int64_t after = 0;;) {
    const ledger::Rows page =
        TRY(shared.rows("state IN ('published', 'unsafe')", page_size, after));
    if (page.empty()) return {};
    shared.importer.enter(ImportPhase::cataloguing, shared.scan);
    {
      // It reads the copies that were published, at the library's destination.
      const Whereabouts::Visit here = shared.library.visit();
      TRY(shared.importer.catalogue(TRY(candidates_of(shared, page)), shared.scan));
    }
    // Checked before anything is marked, so that an interrupted page stays as it was and is taken
    // up again by the next run.
    if (shared.importer.source_lost()) return fail(PauseReason::destination_gone);
    if (shared.importer.not_answering()) return fail(PauseReason::destination_not_answering);
    TRY(shared.call(mark_done, shared, page));
    after = page.back().seq;
  }
}

}  // namespace vorlen::import::copy
