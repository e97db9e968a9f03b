#include <algorithm>
#include <limits>

#include "native/browse/commands.h"
#include "native/browse/online_roots.h"
#include "native/browse/previews/image_protocol.h"
#include "native/browse/shoot_answers.h"
#include "native/browse/shoot_summaries.h"
#include "native/library/catalog_revision.h"
#include "native/library/writer.h"
#include "native/telemetry/population.h"
#include "preview/store/preview_presence.h"

namespace vorlen::browse {
namespace {

using catalog::RootInfo;
using catalog::ShootSummary;
using library::CatalogState;

constexpr std::size_t max_facts = 1000;
constexpr std::uint32_t photos_checked_for_previews = 256;

struct ShootsPageRequest {
  std::uint32_t limit = 0;
  std::optional<std::string> cursor;
};
JSON_RECORD(ShootsPageRequest, limit, cursor);

struct ShootsPageDto {
  std::vector<json::WrittenAs<ShootDto>> shoots;
  std::optional<std::string> next_cursor;  // Whenever the page is full.
  json::Decimal total;
  json::Decimal library_photo_count;
};
JSON_RECORD(ShootsPageDto, shoots, next_cursor, total, library_photo_count);

struct ShootsCullFactsRequest {
  std::vector<std::string> shoot_ids;
};
JSON_RECORD(ShootsCullFactsRequest, shoot_ids);

struct ShootCullFactsDto {
  std::string id;
  std::string name;
  ShootCullDto cull;
  OptionalDecimal shoot_date;
};
JSON_RECORD(ShootCullFactsDto, id, name, cull, shoot_date);

json::Decimal as_millis(std::int64_t seconds) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (seconds > Limits::max() / 1000) return Limits::max();
  return seconds < Limits::min() / 1000 ? Limits::min() : seconds * 1000;
}

OptionalDecimal date_of(const ShootSummary& shoot) {
  return shoot.earliest_capture ? OptionalDecimal(as_millis(*shoot.earliest_capture))
                                : std::nullopt;
}

ShootCullDto cull_state_of(const ShootSummary& shoot) {
  if (shoot.cull_skipped) return Skipped{};
  if (shoot.cull_passes != 0 || shoot.decided) return Culling{shoot.cull_passes};
  return NotStarted{};
}

BoundaryResult<std::optional<catalog::ShootKey>> parse_cursor(
    const std::optional<std::string>& cursor) {
  if (!cursor) return std::optional<catalog::ShootKey>();
  const auto numbers = converted(text::split(*cursor, '.'), text::parse_integer<std::int64_t>);
  if (numbers.size() != 2 || !numbers[0] || !numbers[1])
    return fail(ImportErrorCode::invalid_cursor);
  return std::optional(catalog::ShootKey{*numbers[0], *numbers[1]});
}

// What is known of the places where photos are.
struct Whereabouts {
  std::vector<RootInfo> roots;
  RootReach reach;
  std::optional<files::MountTable> mounts;  // Read only once a shoot is away.
  // Shared by the shoots of a page, which mostly lie in the same folders of the store.
  std::optional<preview::PreviewPresence> previews;
};

Whereabouts find_whereabouts(App& app, std::vector<RootInfo> roots) {
  const CatalogState& catalog = app.state<CatalogState>();
  std::vector<RootInfo> opened;
  std::vector<RootInfo> away;
  const files::MountTable mounts = files::read_mount_table();
  for (const RootInfo& root : roots) {
    // A root still being opened is told as its drive answers now, as the folder list tells it: a
    // share that is slow to open the folder is there, one that hangs does not answer. Asked first,
    // so that a root that opens in between is found open, not out of reach.
    if (catalog.waits_on_drive(root.id) || catalog.roots().is_available(root.id, mounts)) {
      opened.push_back(root);
    } else {
      away.push_back(root);
    }
  }
  const std::optional<preview::PreviewStore> store =
      app.state<image_protocol::ImageProtocolState>().store();
  RootReach reach = app.state<RootProbes>().online_roots(opened, away);
  return Whereabouts{std::move(roots), std::move(reach), std::nullopt,
                     store ? std::optional<preview::PreviewPresence>(*store) : std::nullopt};
}

// The catalog as a page reads it: the reader that listed the page, or, for a page that was held,
// one opened only if a shoot that is offline needs its photos looked up.
class PageReader {
 public:
  explicit PageReader(CatalogState& catalog) : catalog_(catalog) {}

  BoundaryResult<library::Reading*> get() {
    if (!reading_) reading_.emplace(TRY(library::Reading::open<BoundaryError>(catalog_)));
    return &*reading_;
  }

 private:
  CatalogState& catalog_;
  std::optional<library::Reading> reading_;
};

ShootAvailabilityDto availability_of(const ShootSummary& shoot, const ShootSummaries::Page& page,
                                     const Whereabouts& places) {
  using enum ShootAvailabilityDto;
  if (page.awaiting_phone.contains(shoot.uid)) return cloud;
  // A folder gone from a drive that is there is not on a drive that left: its photos were not
  // found where the drive holds them, as the folder list says of the folder itself.
  if (shoot.root_id && !places.reach.online.contains(*shoot.root_id)) {
    if (places.reach.not_answering.contains(*shoot.root_id)) return not_answering;
    return places.reach.moved.contains(*shoot.root_id) ? missing : offline;
  }
  return shoot.all_missing ? missing : online;
}

// Takes the texts of `shoot`, which is left with none.
BoundaryResult<ShootDto> shoot_dto(PageReader& reader, ShootSummary& shoot,
                                   const ShootSummaries::Page& page, Whereabouts& places) {
  ShootAvailabilityDto availability = availability_of(shoot, page, places);
  if (availability == ShootAvailabilityDto::missing &&
      TRY(catalog::all_set_aside(**TRY(reader.get()), shoot.key.id))) {
    availability = ShootAvailabilityDto::set_aside;
  }
  ShootDto dto{.id = std::move(shoot.uid),
               .name = std::move(shoot.name),
               .photo_count = shoot.photo_count,
               .pick_count = shoot.pick_count,
               .cover_image_id = shoot.cover_image_id,
               .cover_rotation = shoot.cover_rotation,
               .cover_pair_id = shoot.cover_pair_id,
               .cull = cull_state_of(shoot),
               .availability = availability,
               .last_activity = as_millis(shoot.key.activity),
               .shoot_date = date_of(shoot),
               .description = std::move(shoot.description),
               .genre = std::move(shoot.genre),
               .color = std::move(shoot.color)};
  const bool drive_away = availability == ShootAvailabilityDto::offline ||
                          availability == ShootAvailabilityDto::not_answering;
  if (!drive_away && availability != ShootAvailabilityDto::missing) return dto;

  const auto root = std::ranges::find(places.roots, shoot.root_id, &RootInfo::id);
  if (drive_away && root != places.roots.end()) {
    if (!places.mounts) places.mounts = files::read_mount_table();
    dto.drive_name = files::drive_label(root->path, *places.mounts);
  }
  catalog::CatalogConnection& db = **TRY(reader.get());
  const auto uids = TRY(catalog::first_image_uids(db, shoot.key.id, photos_checked_for_previews));
  dto.has_cached_previews =
      places.previews && std::ranges::any_of(uids, [&](const std::string& uid) {
        return places.previews->any_of(uid);
      });
  return dto;
}

telemetry::LibraryHealth health_of(const ShootSummaries::Page& page, const Whereabouts& places) {
  return {telemetry::library_size_bucket(page.library_photo_count),
          telemetry::count_bucket(page.total), telemetry::count_bucket(std::ssize(places.roots)),
          telemetry::count_bucket(std::ssize(places.roots) - std::ssize(places.reach.online)),
          page.schema_version};
}

// The page as it was last read where nothing but decisions changed it since, with the shoots
// that they touched summed again, and otherwise read anew.
BoundaryResult<ShootSummaries::Page> list_page(ShootSummaries& summaries, PageReader& reader,
                                               std::optional<catalog::ShootKey> after,
                                               std::uint32_t limit) {
  std::optional<ShootSummaries::Kept> kept = summaries.held_page(after, limit);
  if (kept && kept->touched.empty()) return std::move(kept->page);
  library::Reading& reading = *TRY(reader.get());
  if (kept) {
    const sqlite::Transaction transaction = TRY((*reading).begin_deferred());
    if (auto page = TRY(summaries.complete(reading, std::move(*kept)))) return std::move(*page);
  }
  const sqlite::Transaction transaction = TRY((*reading).begin_deferred());
  return TRY(summaries.page(reading, after, limit));
}

BoundaryResult<ShootsPageDto> shoots_list_page(App& app, CatalogState& catalog,
                                               library::CatalogRevision& revision,
                                               telemetry::PopulationCache& population,
                                               const ShootsPageRequest& request) {
  if (!is_page_size(request.limit)) return fail(ImportErrorCode::page_size_out_of_range);
  const std::optional<catalog::ShootKey> after = TRY(parse_cursor(request.cursor));
  const std::uint64_t counted_at = revision.get();
  const std::uint64_t generation = population.current().generation;
  PageReader reader(catalog);
  ShootSummaries::Page listed =
      TRY(list_page(app.state<ShootSummaries>(), reader, after, request.limit));
  Whereabouts places = find_whereabouts(app, listed.roots);

  std::vector<ShootDto> shoots;
  shoots.reserve(listed.shoots.size());
  for (ShootSummary& shoot : listed.shoots) {
    shoots.push_back(TRY(shoot_dto(reader, shoot, listed, places)));
  }
  ShootsPageDto page{.shoots = app.state<ShootAnswers>().written(std::move(shoots), listed.total),
                     .total = listed.total,
                     .library_photo_count = listed.library_photo_count};
  if (listed.shoots.size() == request.limit) {
    const catalog::ShootKey last = listed.shoots.back().key;
    page.next_cursor = std::to_string(last.activity) + "." + std::to_string(last.id);
  }
  if (revision.get() == counted_at) {
    population.library_observed(generation, {counted_at, health_of(listed, places)});
  }
  return page;
}

BoundaryResult<std::vector<ShootCullFactsDto>> shoots_cull_facts(
    CatalogState& catalog, const ShootsCullFactsRequest& request) {
  if (request.shoot_ids.size() > max_facts) return fail(ImportErrorCode::invalid_import_request);
  library::Reading connection = TRY(library::Reading::open<BoundaryError>(catalog));
  catalog::CatalogConnection& db = *connection;
  const std::vector<ShootSummary> shoots = TRY(catalog::shoot_cull_facts(db, request.shoot_ids));
  return converted(shoots, [](const ShootSummary& shoot) {
    return ShootCullFactsDto{shoot.uid, shoot.name, cull_state_of(shoot), date_of(shoot)};
  });
}

}  // namespace

void add_shoot_list_commands(bridge::CommandTable& table) {
  COMMAND(table, async, shoots_list_page, "request");
  COMMAND(table, async, shoots_cull_facts, "request");
  table.document("shoots_cull_facts",
                 "The facts of the given shoots only; an id that names no shoot is left out.");
  table.document_type("ShootsCullFactsRequest", "`shoot_ids`: Shoot ids; at most 1000.");
  table.document_type("ShootCullFactsDto",
                      "The cull state, name and earliest capture of one shoot.");
}

}  // namespace vorlen::browse
