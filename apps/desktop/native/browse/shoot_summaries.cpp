/*
 * Lists pages of shoots with their sums, summing again only what the catalog's revisions show to
 * have changed. `held_page` answers from memory while the held version is the catalog's,
 * `complete` then brings the shoots that edits touched up to date, and `page` reads the rows anew
 * but reuses the sums that still stand. `apply_edit` carries the held version across an edit and
 * notes the shoots it touched. All share `held_`, which `page` and `complete` leave unlocked while
 * they read the sums, so both check it again before they store anything.
 */
#include "native/browse/shoot_summaries.h"

#include "native/browse/wire.h"

namespace vorlen::browse {

using catalog::ShootRecord;
using catalog::ShootSummary;
using catalog::ShootTally;

// The limit is part of the key, as the same start with another limit lists other rows.
ShootSummaries::PageKey ShootSummaries::key_of(std::optional<catalog::ShootKey> after,
                                               std::uint32_t limit) {
  if (!after) return {std::nullopt, limit};
  return {std::pair(after->activity, after->id), limit};
}

std::optional<ShootSummary> ShootSummaries::standing(const Held& held, const ShootRecord& record) {
  const auto found = held.shoots.find(record.key.id);
  if (found == held.shoots.end() || held.touched.contains(record.key.id)) return std::nullopt;
  const ShootTally& tally = found->second.tally;
  // With `cover_chosen` set, the sums stand only while the row names no cover; otherwise the row's
  // cover must be the summary's. A summary that shows 7 with the flag set is refused once the row
  // itself names 9.
  const std::optional<catalog::ImageId> stored_cover =
      tally.cover_chosen ? std::nullopt : tally.summary.cover_image_id;
  // A row id may be taken again by a later shoot, whose revisions start again.
  if (tally.summary.uid != record.uid || tally.summary.revisions != record.revisions ||
      stored_cover != record.cover_image_id) {
    return std::nullopt;
  }
  // The shoot's own fields, such as its name, are read anew with each page.
  ShootSummary summary = tally.summary;
  // Assigning the row replaces the cover along with the other fields, so the one that the summary
  // shows is put back afterwards.
  const std::optional<catalog::ImageId> cover = summary.cover_image_id;
  static_cast<ShootRecord&>(summary) = record;
  summary.cover_image_id = cover;
  return summary;
}

// The held tally of a shoot whose decisions and photos are as they were, for `follow_membership`
// to bring up to date. The cover and the other revisions may differ, which is why `standing` can
// refuse a shoot that this accepts.
std::optional<ShootTally> ShootSummaries::followed(const Held& held, const ShootRecord& record) {
  const auto found = held.shoots.find(record.key.id);
  if (found == held.shoots.end() || held.touched.contains(record.key.id)) return std::nullopt;
  const ShootTally& tally = found->second.tally;
  const catalog::ShootRevisions& was = tally.summary.revisions;
  const catalog::ShootRevisions& now = record.revisions;
  if (tally.summary.uid != record.uid || was.decision != now.decision || was.photos != now.photos) {
    return std::nullopt;
  }
  return tally;
}

// Counts only blocks that are new or whose revision moved. If two blocks held 500 photos each and
// one moved to 501, that one is counted and the total is 1001.
SqlResult<std::int64_t> ShootSummaries::count_photos(sqlite::Connection& reader,
                                                     std::map<std::int64_t, Block>& blocks) {
  std::map<std::int64_t, Block> counted;
  std::int64_t total = 0;
  for (const catalog::PhotoBlock& block : TRY(catalog::photo_blocks(reader))) {
    const auto found = blocks.find(block.block);
    const Block held =
        found != blocks.end() && found->second.revision == block.revision
            ? found->second
            : Block{block.revision, TRY(catalog::count_block_photos(reader, block.block))};
    total += held.photos;
    counted.emplace(block.block, held);
  }
  // Replaced only after every read succeeded; blocks no longer listed go with the old map.
  blocks = std::move(counted);
  return total;
}

// Drops what holds for one version only. Tallies and blocks stay, as their own revisions can vouch
// for them later, and `total` and `roots` may stay because `held_page` gives nothing without
// `library_photo_count`.
void ShootSummaries::forget_version(Held& held) {
  held.version.reset();
  held.library_photo_count.reset();
  held.pages.clear();
  held.touched.clear();
  held.awaiting_phone.clear();
  for (auto& [id, shoot] : held.shoots) shoot.current = false;
}

// Gives none if any part of the page cannot be vouched for. Touched shoots go out with their old
// sums, so a caller must pass a result with any `touched` through `complete` before showing it.
std::optional<ShootSummaries::Kept> ShootSummaries::held_page(
    std::optional<catalog::ShootKey> after, std::uint32_t limit) {
  const auto writer = library::Writer::lock(catalog_);
  if (!writer) return std::nullopt;
  const auto version = CatalogVersion::read(**writer, writer->opening(), revision_);
  const auto held = held_.lock();
  if (!version || held->version != *version || !held->library_photo_count ||
      held->reconnections != catalog_.reconnections()) {
    return std::nullopt;
  }
  const auto listed = held->pages.find(key_of(after, limit));
  if (listed == held->pages.end()) return std::nullopt;
  Kept kept{.page = {.total = held->total,
                     .library_photo_count = *held->library_photo_count,
                     .roots = held->roots,
                     .schema_version = held->schema_version},
            .version = *version};
  for (const ShootRecord& record : listed->second) {
    const auto found = held->shoots.find(record.key.id);
    if (found == held->shoots.end() || !found->second.current) return std::nullopt;
    const ShootTally& tally = found->second.tally;
    if (const auto touched = held->touched.find(record.key.id); touched != held->touched.end()) {
      // The size before the push below is the index that this summary gets, by which `complete`
      // replaces it.
      kept.touched.push_back({kept.page.shoots.size(), record, tally, touched->second.photos,
                              touched->second.revisions});
    }
    kept.page.shoots.push_back(tally.summary);
    if (held->awaiting_phone.contains(tally.summary.uid)) {
      kept.page.awaiting_phone.insert(tally.summary.uid);
    }
  }
  return kept;
}

SqlResult<std::optional<ShootSummaries::Page>> ShootSummaries::complete(library::Reading& reading,
                                                                        Kept kept) {
  sqlite::Connection& reader = *reading;
  if (current_version(reading) != kept.version) return std::nullopt;
  std::vector<ShootSummary>& shoots = kept.page.shoots;
  // An edit changes only the photos of a shoot, so its row is as it was.
  for (Touched& touched : kept.touched) {
    // A list longer than the shoot's photos may lack later edits, as `apply_edit` stops adding to
    // it. For a shoot of 3 photos, two edits of 2 make a list of 4, and a third is not added; only
    // a full tally is right then.
    if (touched.edited.size() > touched.tally.ids.size()) {
      touched.tally = TRY(catalog::tally_shoot(reader, touched.record));
    } else {
      const auto decided = TRY(catalog::decided_photos(reader, touched.tally, touched.edited));
      TRY(catalog::move_tally(reader, touched.tally, decided));
    }
    // The record was listed before the edit, so the revisions noted with the edit replace its own;
    // `standing` compares against them later.
    touched.tally.summary.revisions = touched.revisions;
    shoots[touched.at] = touched.tally.summary;
  }
  // Checked again after the reads, as a deferred transaction fixes its snapshot only at its first
  // read.
  if (current_version(reading) != kept.version) return std::nullopt;
  const auto held = held_.lock();
  // If the held version moved meanwhile, the page still answers for the version it was read at,
  // but its sums are not stored.
  if (held->version == kept.version) {
    for (Touched& touched : kept.touched) {
      const std::int64_t id = touched.tally.summary.key.id;
      held->shoots.insert_or_assign(id, Shoot{std::move(touched.tally), true});
      held->touched.erase(id);
    }
  }
  return std::optional(std::move(kept.page));
}

// Needs `page.shoots` filled already, as only those shoots are asked about.
SqlResult<void> ShootSummaries::read_rest(sqlite::Connection& reader, Page& page) {
  page.total = TRY(catalog::count_shoots(reader));
  page.roots = TRY(catalog::root_infos(reader));
  for (const ShootSummary& shoot : page.shoots) {
    if (TRY(catalog::awaits_phone_originals(reader, shoot.uid)))
      page.awaiting_phone.insert(shoot.uid);
  }
  // Only the library's health is told from it.
  page.schema_version = reader.one<std::uint16_t>("PRAGMA user_version").value_or(0);
  return {};
}

// Fills `shoots` in the order of `records`, from the summary that stood, the followed tally or,
// failing both, a full tally. `kept` and `left` run parallel to `records` and are moved from;
// `summed` gets only what was worked out here, for `page` to store.
SqlResult<void> ShootSummaries::read_moved(sqlite::Connection& reader,
                                           const std::vector<ShootRecord>& records,
                                           std::vector<std::optional<ShootSummary>>& kept,
                                           std::vector<std::optional<ShootTally>>& left,
                                           std::vector<ShootSummary>& shoots,
                                           std::vector<ShootTally>& summed) {
  for (std::size_t at = 0; at < records.size(); ++at) {
    if (kept[at]) {
      shoots.push_back(std::move(*kept[at]));
      continue;
    }
    if (left[at]) {
      TRY(catalog::follow_membership(reader, *left[at], records[at]));
    } else {
      left[at] = TRY(catalog::tally_shoot(reader, records[at]));
    }
    summed.push_back(std::move(*left[at]));
    shoots.push_back(summed.back().summary);
  }
  return {};
}

SqlResult<ShootSummaries::Page> ShootSummaries::page(library::Reading& reading,
                                                     std::optional<catalog::ShootKey> after,
                                                     std::uint32_t limit) {
  sqlite::Connection& reader = *reading;
  const std::uint64_t reconnections = catalog_.reconnections();
  // Read before the first row and compared after the last, to tell whether the rows belong to this
  // version.
  const std::optional<CatalogVersion> before = current_version(reading);
  const std::vector<ShootRecord> records = TRY(catalog::list_shoot_records(reader, after, limit));

  // What is held of a shoot stands while its revisions do, as this transaction reads them.
  std::vector<std::optional<ShootSummary>> kept(records.size());
  // Of shoots that photos joined or left.
  std::vector<std::optional<ShootTally>> left(records.size());
  std::map<std::int64_t, Block> blocks;
  {
    const auto held = held_.lock();
    // Revisions are compared only within one opening and one count of reconnections. Past that
    // even tallies and blocks go, while a new version alone costs only what `forget_version`
    // drops.
    if (!before || held->opening != before->opening || held->reconnections != reconnections) {
      *held = Held{.opening = before ? std::optional(before->opening) : std::nullopt,
                   .reconnections = reconnections};
    } else if (held->version != before) {
      forget_version(*held);
    }
    held->version = before;
    for (std::size_t at = 0; at < records.size(); ++at) {
      kept[at] = standing(*held, records[at]);
      if (!kept[at]) left[at] = followed(*held, records[at]);
    }
    blocks = held->blocks;
  }

  Page page;
  std::vector<ShootTally> summed;
  TRY(read_moved(reader, records, kept, left, page.shoots, summed));
  page.library_photo_count = TRY(count_photos(reader, blocks));
  TRY(read_rest(reader, page));

  // Each shoot and block read here stands by its revisions, whatever landed meanwhile; but what
  // depends on nothing having changed since the version held is kept only if nothing did.
  const bool settled = before && current_version(reading) == before;
  // Locked only after `current_version`, which may take the writer's lock: `held_page` takes that
  // lock first, and the opposite order here could deadlock.
  const auto held = held_.lock();
  if (!before || held->opening != before->opening || held->reconnections != reconnections) {
    return page;
  }
  // Shoots removed since leave their sums behind, until they are as many as the library's.
  if (std::cmp_greater(held->shoots.size(), 2 * page.total + max_page_size)) {
    // With the version forgotten, `current` below is false, so only the new tallies and the blocks
    // are stored.
    held->shoots.clear();
    forget_version(*held);
  }
  const bool current = settled && held->version == before;
  for (ShootTally& tally : summed) {
    const std::int64_t id = tally.summary.key.id;
    // Stored even if the catalog moved on, since `standing` checks the revisions; `current`
    // decides whether `held_page` may use it.
    held->shoots.insert_or_assign(id, Shoot{std::move(tally), current});
    held->touched.erase(id);
  }
  held->blocks = std::move(blocks);
  if (current) {
    for (std::size_t at = 0; at < records.size(); ++at) {
      const auto found = held->shoots.find(records[at].key.id);
      // A summary that stood was not stored above, so its shoot may be gone if another page
      // emptied the map meanwhile.
      if (found == held->shoots.end()) continue;
      // With the shoot's own fields as they are now, which a page from what is held gives.
      found->second.tally.summary = page.shoots[at];
      found->second.current = true;
    }
    held->library_photo_count = page.library_photo_count;
    held->pages.insert_or_assign(key_of(after, limit), records);
    held->total = page.total;
    held->roots = page.roots;
    // Added to, not replaced, as each page asks only about its own shoots.
    held->awaiting_phone.insert(page.awaiting_phone.begin(), page.awaiting_phone.end());
    held->schema_version = page.schema_version;
  }
  return page;
}

// Keeps the held pages usable if this edit is all that changed since the held version. Otherwise,
// or if a read fails, the version is forgotten and the next list is read anew.
void ShootSummaries::apply_edit(sqlite::Connection& writer, std::uint64_t revision_before,
                                catalog::ImageIds logical_ids) {
  const auto held = held_.lock();
  const auto fresh = CatalogVersion::read(writer, catalog_.opening_under_lock(), revision_);
  if (!held->version || !fresh || !fresh->follows_only_edit(*held->version, revision_before)) {
    forget_version(*held);
    return;
  }
  const auto touched = catalog::shoots_of_photos(writer, logical_ids);
  if (!touched) {
    forget_version(*held);
    return;
  }
  const auto revisions = catalog::shoot_revisions(writer, *touched);
  const auto covered = catalog::shoots_covered_by(writer, logical_ids);
  if (!revisions || !covered) {
    forget_version(*held);
    return;
  }
  for (const auto& [shoot, after] : *revisions) {
    const auto found = held->shoots.find(shoot);
    if (found == held->shoots.end() || !found->second.current) continue;
    Edits& edits = held->touched[shoot];
    // Edits of more photos than the shoot holds are summed again from its photos instead.
    if (edits.photos.size() <= found->second.tally.ids.size()) {
      edits.photos.insert(edits.photos.end(), logical_ids.begin(), logical_ids.end());
    }
    // Set even where no photos were added, so that the full tally is stored with the latest
    // revisions.
    edits.revisions = after;
  }
  // A shoot may show a photo that it does not hold, which no move of its sums reaches.
  for (const std::int64_t shoot : *covered) {
    const auto found = held->shoots.find(shoot);
    if (found != held->shoots.end() && !held->touched.contains(shoot))
      found->second.current = false;
  }
  held->version = *fresh;
}

// Must not be called with `held_` locked, as it may wait for the writer's lock. None, where the
// version cannot be read, keeps `page` and `complete` from treating what they read as current.
std::optional<CatalogVersion> ShootSummaries::current_version(library::Reading& reading) {
  // A reader that is the writer holds the catalog's lock already.
  const auto writer =
      reading.is_writer() ? std::nullopt : std::optional(library::Writer::lock(catalog_));
  if (writer && !*writer) return std::nullopt;
  const std::uint64_t opening = writer ? (**writer).opening() : *reading.writer_opening();
  const auto version = CatalogVersion::read(writer ? ***writer : *reading, opening, revision_);
  return version ? std::optional(*version) : std::nullopt;
}

}  // namespace vorlen::browse
