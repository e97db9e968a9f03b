/*
 * Gathers what is shown about one image or about a selection of images: file facts, capture times,
 * verdicts and the names of cameras and lenses. Both queries fetch device ids, which are turned
 * into names afterwards by separate lookups that share one naming rule.
 */
#include "catalog/browse/details.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "base/unicode.h"

namespace vorlen::catalog {
namespace {

// Limits the device ids kept for each kind, and with them the name lookups that a large selection
// causes.
constexpr std::size_t max_devices_named = 3;

using DeviceId = std::optional<std::int64_t>;

// `table` is "cameras" or "lenses".
SqlResult<std::optional<std::string>> name_in(sqlite::Connection& db, std::string_view table,
                                              DeviceId id) {
  // A table name cannot be a bound parameter, so it is put into the text and must come from code,
  // not from input. NULL columns become empty strings, which device_name treats as absent.
  const auto device = TRY(db.optional<std::pair<std::string, std::string>>(
      fmt::format("SELECT COALESCE(make, ''), COALESCE(model, '') FROM {} WHERE id = ?1", table),
      id));
  return device ? device_name(device->first, device->second) : std::nullopt;
}

// The first few devices of one kind that a selection shows.
class DevicesSeen {
 public:
  // Keeps the first three distinct ids; repeats take no room. A file without a device is noted
  // even when the set is full.
  void note(DeviceId id) {
    some_missing_ |= !id;
    if (id && ids_.size() < max_devices_named) ids_.insert(*id);
  }

  // Collecting into a set sorts the names and merges devices that are called the same, so fewer
  // names than ids may come back. A device without a name is left out.
  SqlResult<DeviceSet> named_from(sqlite::Connection& db, std::string_view table) const {
    std::set<std::string> names;
    for (const std::int64_t id : ids_) {
      if (auto name = TRY(name_in(db, table, id))) names.insert(std::move(*name));
    }
    return DeviceSet{{names.begin(), names.end()}, some_missing_};
  }

 private:
  std::set<std::int64_t> ids_;
  bool some_missing_ = false;
};

// The members stand in the order of the columns that selection_details selects; change both
// together.
struct SelectedFile {
  CullState cull;
  std::int64_t size;
  std::optional<std::int64_t> captured;
  DeviceId camera;
  DeviceId lens;
};

}  // namespace

// Joins make and model without repeating the make: "Acme" and "ACME Q1" give "ACME Q1", while
// "Acme" and "Q2" give "Acme Q2". An empty make leaves the model alone, and two empty parts give
// no name.
std::optional<std::string> device_name(std::string_view make, std::string_view model) {
  if (model.empty()) return make.empty() ? std::nullopt : std::optional<std::string>(make);
  if (unicode::lower(model).starts_with(unicode::lower(make))) return std::string(model);
  return fmt::format("{} {}", make, model);
}

SqlResult<std::optional<ImageDetails>> image_details(sqlite::Connection& db, ImageId id) {
  // If ?1 owns its pair, the row describes the pair's display file; otherwise it describes exactly
  // the file asked for. The other file fills the last columns, and the two NULLs hold the places
  // of the names set below.
  static const std::string sql = logical_sql(R"(
      SELECT m.camera_id, m.lens_id,
             d.filename, d.file_type, d.missing_since IS NOT NULL,
             d.missing_since IS NOT NULL AND d.missing_reason IS 'link',
             COALESCE(i.capture_ts, m.capture_ts), m.exif_capture_ts, COALESCE(m.exif_probed, 0),
             i.cull_effective, m.shutter, m.aperture, m.iso,
             m.focal_length, m.width, m.height, m.file_size, NULL, NULL,
             o.filename, o.file_type, o.missing_since IS NOT NULL
      {owner_join}
      CROSS JOIN images d ON d.id = CASE WHEN ?1 <> i.id THEN ?1 ELSE {display_id} END
      LEFT JOIN images o ON o.id = CASE WHEN d.id = i.id THEN p.id ELSE i.id END
      LEFT JOIN image_meta m ON m.image_id = d.id
      WHERE i.id = ({owner_of} ?1) AND {is_owner})");
  auto row = TRY(db.optional<std::tuple<DeviceId, DeviceId, ImageDetails>>(sql, id));
  // No matching row is an empty result, not an error.
  if (!row) return std::optional<ImageDetails>();
  auto& [camera, lens, details] = *row;
  details.camera = TRY(name_in(db, "cameras", camera));
  details.lens = TRY(name_in(db, "lenses", lens));
  return std::optional(std::move(details));
}

SqlResult<SelectionDetails> selection_details(sqlite::Connection& db, std::vector<ImageId> ids) {
  std::ranges::sort(ids);
  // unique drops only neighbouring repeats, so the sort must come first. Without this step a
  // repeated id would be joined, and counted, twice.
  ids.erase(std::ranges::unique(ids).begin(), ids.end());

  SelectionDetails details;
  DevicesSeen cameras;
  DevicesSeen lenses;
  const auto count = [&](SelectedFile&& file) {
    ++details.counts[file.cull];
    details.bytes += file.size;
    // An empty optional compares less than any value, so the minimum needs its own test for the
    // first time found. The maximum below works without one.
    if (file.captured && (!details.captured_from || file.captured < details.captured_from)) {
      details.captured_from = file.captured;
    }
    details.captured_to = std::max(details.captured_to, file.captured);
    cameras.note(file.camera);
    lenses.note(file.lens);
  };
  // Held until the function returns, so that the files and the device names are read from the same
  // state of the catalog.
  const sqlite::Transaction reading = TRY(db.begin_deferred());
  // The join to images drops unknown ids, while a file without metadata stays and counts as 0
  // bytes.
  TRY(db.each<SelectedFile>(R"(
      SELECT i.cull_effective, COALESCE(m.file_size, 0), COALESCE(i.capture_ts, m.capture_ts),
             m.camera_id, m.lens_id
      FROM json_each(?1) selected CROSS JOIN images i ON i.id = selected.value
      LEFT JOIN image_meta m ON m.image_id = i.id)",
                            count, id_list(ids)));
  details.cameras = TRY(cameras.named_from(db, "cameras"));
  details.lenses = TRY(lenses.named_from(db, "lenses"));
  return details;
}

}  // namespace vorlen::catalog
