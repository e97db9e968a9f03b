#include "native/browse/shoot_summaries.h"

namespace vorlen::browse {

using catalog::ShootRecord;
using catalog::ShootSummary;
using catalog::ShootTally;

ShootSummaries::PageKey ShootSummaries::key_of(std::optional<catalog::ShootKey> after,
                                               std::uint32_t limit) {
  if (!after) return {std::nullopt, limit};
  return {std::pair(after->activity, after->id), limit};
}

std::optional<ShootSummaries::Kept> ShootSummaries::held_page(
    std::optional<catalog::ShootKey> after, std::uint32_t limit) {
  const auto writer = library::Writer::lock(catalog_);
  if (!writer) return std::nullopt;
  const auto version = CatalogVersion::read(**writer, writer->opening(), revision_);
  const auto held = held_.lock();
  if (!version || held->version != *version || !held->library_photo_count) return std::nullopt;
  const auto listed = held->pages.find(key_of(after, limit));
  if (listed == held->pages.end()) return std::nullopt;
  Kept kept{.page = {.total = held->total,
                     .library_photo_count = *held->library_photo_count,
                     .roots = held->roots,
                     .schema_version = held->schema_version},
            .version = *version};
  for (const ShootRecord& record : listed->second) {
    const auto found = held->shoots.find(record.key.id);
    if (found == held->shoots.end()) return std::nullopt;
    if (const auto touched = held->touched.find(record.key.id); touched != held->touched.end()) {
      kept.touched.push_back({kept.page.shoots.size(), record, found->second, touched->second});
    }
    kept.page.shoots.push_back(found->second.summary);
    if (held->awaiting_phone.contains(found->second.summary.uid)) {
      kept.page.awaiting_phone.insert(found->second.summary.uid);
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
    if (touched.edited.size() > touched.tally.ids.size()) {
      touched.tally = TRY(catalog::tally_shoot(reader, touched.record));
    } else {
      const auto decided = TRY(catalog::decided_photos(reader, touched.tally, touched.edited));
      TRY(catalog::move_tally(reader, touched.tally, decided));
    }
    shoots[touched.at] = touched.tally.summary;
  }
  if (current_version(reading) != kept.version) return std::nullopt;
  const auto held = held_.lock();
  if (held->version == kept.version) {
    for (Touched& touched : kept.touched) {
      const std::int64_t id = touched.tally.summary.key.id;
      held->shoots.insert_or_assign(id, std::move(touched.tally));
      held->touched.erase(id);
    }
  }
  return std::optional(std::move(kept.page));
}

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

SqlResult<ShootSummaries::Page> ShootSummaries::page(library::Reading& reading,
                                                     std::optional<catalog::ShootKey> after,
                                                     std::uint32_t limit) {
  sqlite::Connection& reader = *reading;
  const std::optional<CatalogVersion> before = current_version(reading);
  const std::vector<ShootRecord> records = TRY(catalog::list_shoot_records(reader, after, limit));

  // What is held stands for the rows only if nothing was written since it was read.
  std::vector<std::optional<ShootSummary>> kept(records.size());
  std::optional<std::int64_t> library_photo_count;
  {
    const auto held = held_.lock();
    if (!before || held->version != before) *held = Held{.version = before};
    for (std::size_t at = 0; at < records.size(); ++at) {
      const auto found = held->shoots.find(records[at].key.id);
      if (found != held->shoots.end() && !held->touched.contains(records[at].key.id)) {
        kept[at] = found->second.summary;
      }
    }
    library_photo_count = held->library_photo_count;
  }

  Page page;
  std::vector<ShootTally> summed;
  for (std::size_t at = 0; at < records.size(); ++at) {
    if (!kept[at]) summed.push_back(TRY(catalog::tally_shoot(reader, records[at])));
    page.shoots.push_back(kept[at] ? *kept[at] : summed.back().summary);
  }
  const bool counted = !library_photo_count;
  if (counted) library_photo_count = TRY(catalog::count_library_photos(reader));
  TRY(read_rest(reader, page));

  // A write that landed meanwhile may or may not be in what this transaction read, so what was
  // held is read again rather than mixed with it, and nothing read here is kept.
  if (current_version(reading) != before) {
    for (std::size_t at = 0; at < records.size(); ++at) {
      if (kept[at]) page.shoots[at] = TRY(catalog::summarize_shoot(reader, records[at]));
    }
    if (!counted) library_photo_count = TRY(catalog::count_library_photos(reader));
  } else {
    const auto held = held_.lock();
    if (held->version == before) {
      for (ShootTally& shoot : summed) {
        const std::int64_t id = shoot.summary.key.id;
        held->shoots.insert_or_assign(id, std::move(shoot));
        held->touched.erase(id);
      }
      held->library_photo_count = library_photo_count;
      held->pages.insert_or_assign(key_of(after, limit), records);
      held->total = page.total;
      held->roots = page.roots;
      held->awaiting_phone.insert(page.awaiting_phone.begin(), page.awaiting_phone.end());
      held->schema_version = page.schema_version;
    }
  }
  page.library_photo_count = *library_photo_count;
  return page;
}

void ShootSummaries::apply_edit(sqlite::Connection& writer, std::uint64_t revision_before,
                                catalog::ImageIds logical_ids) {
  const auto held = held_.lock();
  const auto fresh = CatalogVersion::read(writer, catalog_.opening_under_lock(), revision_);
  if (!held->version || !fresh || !fresh->follows_only_edit(*held->version, revision_before)) {
    *held = {};
    return;
  }
  const auto touched = catalog::shoots_of_photos(writer, logical_ids);
  if (!touched) {
    *held = {};
    return;
  }
  for (const std::int64_t shoot : *touched) {
    const auto found = held->shoots.find(shoot);
    if (found == held->shoots.end()) continue;
    // Edits of more photos than the shoot holds are summed again from its photos instead.
    std::vector<catalog::ImageId>& edited = held->touched[shoot];
    if (edited.size() <= found->second.ids.size()) {
      edited.insert(edited.end(), logical_ids.begin(), logical_ids.end());
    }
  }
  held->version = *fresh;
}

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
