#include "native/browse/shoot_summaries.h"

namespace vorlen::browse {

using catalog::ShootRecord;
using catalog::ShootSummary;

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
      if (found != held->shoots.end()) kept[at] = found->second;
    }
    library_photo_count = held->library_photo_count;
  }

  Page page{.total = TRY(catalog::count_shoots(reader))};
  std::vector<ShootSummary> summed;
  for (std::size_t at = 0; at < records.size(); ++at) {
    if (!kept[at]) summed.push_back(TRY(catalog::summarize_shoot(reader, records[at])));
    page.shoots.push_back(kept[at] ? *kept[at] : summed.back());
  }
  const bool counted = !library_photo_count;
  if (counted) library_photo_count = TRY(catalog::count_library_photos(reader));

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
      for (const ShootSummary& shoot : summed) held->shoots.insert_or_assign(shoot.key.id, shoot);
      held->library_photo_count = library_photo_count;
    }
  }
  page.library_photo_count = *library_photo_count;
  return page;
}

void ShootSummaries::apply_edit(sqlite::Connection& writer, std::uint64_t revision_before,
                                catalog::ImageIds logical_ids) {
  const auto held = held_.lock();
  const auto fresh = CatalogVersion::read(writer, revision_);
  if (!held->version || !fresh || !fresh->follows_only_edit(*held->version, revision_before)) {
    *held = {};
    return;
  }
  const auto touched = catalog::shoots_of_photos(writer, logical_ids);
  if (!touched) {
    *held = {};
    return;
  }
  for (const std::int64_t shoot : *touched) held->shoots.erase(shoot);
  held->version = *fresh;
}

std::optional<CatalogVersion> ShootSummaries::current_version(library::Reading& reading) {
  // A reader that is the writer holds the catalog's lock already.
  const auto writer =
      reading.is_writer() ? std::nullopt : std::optional(library::Writer::lock(catalog_));
  if (writer && !*writer) return std::nullopt;
  const auto version = CatalogVersion::read(writer ? ***writer : *reading, revision_);
  return version ? std::optional(*version) : std::nullopt;
}

}  // namespace vorlen::browse
