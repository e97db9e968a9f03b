#include "native/browse/grid_state.h"

#include <algorithm>
#include <deque>

#include "base/hash.h"
#include "base/log.h"
#include "catalog/browse/shoot_list.h"
#include "files/replace_file.h"

namespace vorlen::browse {
namespace {

std::pair<std::string_view, Failure> meaning_of(GridErrorCode code) {
  switch (code) {
    case GridErrorCode::no_catalog_open:
      return {"No catalog is open", Failure::expected(ErrorCode::library_unavailable)};
    case GridErrorCode::invalid_grid_request:
      return {"Invalid grid request", Failure::defect(ErrorCode::invalid_input)};
    case GridErrorCode::grid_snapshot_expired:
      return {"The grid changed; refresh its index", Failure::expected(ErrorCode::conflict)};
    case GridErrorCode::grid_capacity_exceeded:
      return {"This library exceeds the grid index capacity",
              Failure::expected(ErrorCode::invalid_input)};
    case GridErrorCode::grid_query_failed:
      return {"The grid could not be read", Failure::defect(ErrorCode::database)};
  }
  std::unreachable();
}

// How many connections read the whole library's layout beside the one that `prepare` holds: half
// of them read its files in quarters, the other half their memberships. A cold disk gives each walk
// its pages one at a time, and the memberships on one connection kept the first screen waiting for
// the layout of 500,000 photos, read ahead at each launch: in quarters at once, it is read before
// the page asks for it.
constexpr int side_reader_count = 7;

// How many catalogs' layouts are kept for the next run: those written last.
constexpr std::size_t kept_layout_count = 4;
// Far more than any library that the grid can hold takes.
constexpr std::uint64_t kept_layout_limit = 64ull << 20;

// Leaves the `count` files of `folder` that were written last.
void remove_all_but_newest(const files::Dir& folder, std::size_t count) {
  const auto entries = folder.list();
  if (!entries) return;
  std::vector<std::pair<files::FileTime, std::string>> written;
  for (const files::DirEntry& entry : *entries) {
    if (entry.kind != files::FileKind::regular || files::TempFile::is_temp_name(entry.name))
      continue;
    if (const auto found = folder.stat(entry.name))
      written.emplace_back(found->modified, entry.name);
  }
  if (written.size() <= count) return;
  std::ranges::sort(written, std::greater{});
  for (std::size_t at = count; at < written.size(); ++at) {
    (void)folder.remove_file(written[at].second);
  }
}

// Readers at the same state of the catalog as the one that a layout is read on, so that the whole
// library can be read in parts at once.
class SideReaders {
 public:
  SideReaders() = default;

  // Begun under the catalog lock. None if another connection has written since `writer` answered
  // `data_version`, or a reader could not be opened: the layout is then read on one connection.
  static SideReaders open(catalog::CatalogConnection& writer, std::int64_t data_version) {
    SideReaders readers;
    for (int count = 0; count < side_reader_count; ++count) {
      if (!readers.add(writer)) return {};
    }
    if (writer.one<std::int64_t>("PRAGMA data_version").value_or(-1) != data_version) return {};
    return readers;
  }

  std::vector<sqlite::Connection*> connections() {
    std::vector<sqlite::Connection*> all;
    for (catalog::CatalogConnection& connection : connections_) all.push_back(&connection);
    return all;
  }

 private:
  bool add(catalog::CatalogConnection& writer) {
    SqlResult<catalog::CatalogConnection> opened = writer.open_reader();
    if (!opened) return false;
    catalog::CatalogConnection& reader = connections_.emplace_back(std::move(*opened));
    reader.set_busy_timeout(library::reader_patience);
    SqlResult<sqlite::Transaction> reading = reader.begin_deferred();
    if (!reading) return false;
    readings_.push_back(std::move(*reading));
    // A read transaction takes its view of the catalog at its first read.
    return reader.one<std::int64_t>("SELECT count(*) FROM shoots").has_value();
  }

  std::deque<catalog::CatalogConnection> connections_;  // Stays in place for its transactions.
  std::vector<sqlite::Transaction> readings_;
};

}  // namespace

GridError::GridError(GridErrorCode code) : code(code), message(meaning_of(code).first) {}

Failure classify(const GridError& error) {
  return meaning_of(error.code).second;
}

CountsDto counts_dto(const catalog::CullCounts& counts) {
  return {counts.by_state.begin(), counts.by_state.end()};
}

GridResult<GridSnapshotDto> GridState::prepare(const catalog::GridOrder& order,
                                               catalog::CullFilter filter) {
  const std::scoped_lock one_at_a_time(prepare_lock_);
  return prepare_alone(order, filter);
}

GridResult<GridSnapshotDto> GridState::prepare_alone(const catalog::GridOrder& order,
                                                     catalog::CullFilter filter) {
  std::optional writer(TRY(library::Writer::lock(catalog_)));
  CatalogVersion version = TRY(CatalogVersion::read(**writer, writer->opening(), revision_));
  const std::uint64_t reconnections = catalog_.reconnections();
  if (auto reused = reuse(version, reconnections, order, filter)) return *reused;

  // The first read fixes what the reader sees, so it must come before the writer is let go.
  catalog::CatalogConnection reader = TRY((*writer)->open_reader());
  reader.set_busy_timeout(library::reader_patience);
  const sqlite::Transaction reading = TRY(reader.begin_deferred());
  const std::int64_t shoot_count = TRY(catalog::count_shoots(reader));
  std::optional<catalog::LayoutStamp> stamp;
  SideReaders beside;
  if (!order.shoot_uid) {
    // Read before the writer is let go, so that it is this opening's catalog that is named.
    stamp = TRY(catalog::read_layout_stamp(reader, catalog_.catalog_name(), order,
                                           catalog_.catalog_place()));
    beside = SideReaders::open(**writer, version.data_version);
  }
  writer.reset();

  auto index = TRY(catalog::build_grid_index(reader, order, filter, catalog::grid_capacity,
                                             beside.connections()));
  if (!index) return fail(GridErrorCode::grid_capacity_exceeded);
  return install(
      {order, filter, std::move(*index), version, reconnections, std::move(stamp), shoot_count});
}

void GridState::read_ahead(const catalog::GridOrder& order) {
  const auto is_held = [&] {
    const auto writer = library::Writer::lock(catalog_);
    const auto current = current_.lock();
    return !writer || (current->held && current->held->version.opening == writer->opening());
  };
  if (is_held()) return;
  // Read before the lock that the interface's `prepare` waits for.
  std::optional<catalog::KeptLayout> kept = read_kept(catalog_.catalog_name(), order);
  {
    const std::scoped_lock one_at_a_time(prepare_lock_);
    if (is_held()) return;
    if (kept && install_kept(std::move(*kept))) return;
    if (!prepare_alone(order, {})) return;
  }
  keep();
}

std::optional<Path> GridState::kept_path(std::string_view catalog_name) const {
  // The name comes from the catalog's own rows, so it only picks the file, and never shapes its
  // path.
  if (!kept_folder_) return std::nullopt;
  return *kept_folder_ / fmt::format("{}.layout", blake3_hex(catalog_name).substr(0, 32));
}

std::optional<catalog::KeptLayout> GridState::read_kept(const std::string& catalog_name,
                                                        const catalog::GridOrder& order) const {
  const std::optional<Path> path = kept_path(catalog_name);
  if (!path || order.shoot_uid) return std::nullopt;
  const IoResult<std::string> bytes = files::read_text(*path, kept_layout_limit);
  if (!bytes) return std::nullopt;
  std::optional<catalog::KeptLayout> kept = catalog::read_kept_layout(*bytes, {});
  if (!kept) log_line("the grid's kept layout could not be read; reading the catalog instead");
  if (!kept || kept->stamp.catalog_name != catalog_name || kept->stamp.order != order) {
    return std::nullopt;
  }
  return kept;
}

bool GridState::install_kept(catalog::KeptLayout kept) {
  std::optional<CatalogVersion> version;
  std::uint64_t reconnections = 0;
  std::int64_t shoot_count = 0;
  {
    const auto writer = library::Writer::lock(catalog_);
    if (!writer) return false;
    const auto now = catalog::read_layout_stamp(**writer, catalog_.catalog_name(), kept.stamp.order,
                                                catalog_.catalog_place());
    if (!now || *now != kept.stamp) return false;
    const auto read = CatalogVersion::read(**writer, writer->opening(), revision_);
    const auto shoots = catalog::count_shoots(**writer);
    if (!read || !shoots) return false;
    version = *read;
    reconnections = catalog_.reconnections();
    shoot_count = *shoots;
  }
  {
    const auto current = current_.lock();
    current->kept = kept.stamp;
  }
  const catalog::GridOrder order = kept.stamp.order;
  return install({order,
                  {},
                  std::move(kept.index),
                  *version,
                  reconnections,
                  std::move(kept.stamp),
                  shoot_count})
      .has_value();
}

void GridState::keep() {
  // One file at a time, so that the stamp noted last is that of the file written last.
  const std::scoped_lock one_at_a_time(keep_lock_);
  Bytes bytes;
  catalog::LayoutStamp stamp;
  {
    const auto current = current_.lock();
    const std::optional<Snapshot>& held = current->held;
    if (!held || !held->stamp || current->kept == held->stamp ||
        held->reconnections != catalog_.reconnections()) {
      return;
    }
    stamp = *held->stamp;
    bytes = catalog::write_kept_layout(stamp, held->index);
  }
  const std::optional<Path> path = kept_path(stamp.catalog_name);
  if (!path) return;
  // A file cut short by a crash fails its hash and is read afresh, so it need not reach the disk.
  const IoResult<void> written = [&]() -> IoResult<void> {
    const files::Dir folder = TRY(files::Dir::create_all(path->parent_path()));
    files::TempFile file = TRY(files::TempFile::create(folder, 0600));
    TRY(file.write_all(bytes));
    TRY(std::move(file).publish_as(path->filename().native()));
    remove_all_but_newest(folder, kept_layout_count);
    return {};
  }();
  if (!written) {
    log_line("the grid's layout could not be kept: {}", written.error().message);
    return;
  }
  const auto current = current_.lock();
  current->kept = std::move(stamp);
}

std::optional<catalog::CullCounts> GridState::apply_cull(sqlite::Connection& writer,
                                                         std::uint64_t revision_before,
                                                         catalog::ImageIds logical_ids) {
  const auto current = current_.lock();
  std::optional<Snapshot>& held = current->held;
  const auto fresh = CatalogVersion::read(writer, catalog_.opening_under_lock(), revision_);
  if (!held || !fresh || !fresh->follows_only_edit(held->version, revision_before) ||
      held->reconnections != catalog_.reconnections()) {
    return std::nullopt;
  }
  const auto verdicts = writer.all<std::pair<catalog::ImageId, catalog::CullState>>(
      "SELECT id, cull_effective FROM images WHERE id IN (SELECT value FROM json_each(?1))",
      catalog::id_list(logical_ids));
  if (!verdicts) return std::nullopt;

  bool any_shown = false;
  bool any_hidden = false;
  for (const auto& [id, cull] : *verdicts) {
    const bool was_visible = held->index.position_of(id).has_value();
    if (!held->index.set_status(id, cull)) continue;
    any_shown |= !was_visible && held->filter.shows(cull);
    any_hidden |= was_visible && !held->filter.shows(cull);
  }
  held->version = *fresh;
  if (held->stamp) {
    const auto revision = catalog::read_catalog_revision(writer);
    if (revision) {
      held->stamp->catalog_revision = *revision;
    } else {
      held->stamp.reset();
    }
  }
  if (any_shown || any_hidden) held->token = ++current->last_token;
  if (any_shown) held->order_key = held->token;
  return held->index.counts();
}

GridSnapshotDto GridState::Snapshot::info() const {
  return {token,
          order_key,
          version.revision,
          index.visible_count(),
          index.visible_section_count(),
          shoot_count,
          counts_dto(index.counts())};
}

std::optional<GridSnapshotDto> GridState::reuse(const CatalogVersion& version,
                                                std::uint64_t reconnections,
                                                const catalog::GridOrder& order,
                                                catalog::CullFilter filter) {
  const auto current = current_.lock();
  std::optional<Snapshot>& held = current->held;
  if (!held || held->version != version || held->reconnections != reconnections ||
      held->order != order) {
    return std::nullopt;
  }
  if (held->filter != filter) {
    held->filter = filter;
    held->index.set_filter(filter);
    held->order_key = held->token = ++current->last_token;
  }
  return held->info();
}

GridResult<GridSnapshotDto> GridState::install(Snapshot snapshot) {
  const auto writer = TRY(library::Writer::lock(catalog_));
  if (writer.opening() != snapshot.version.opening) {
    return fail(GridErrorCode::grid_snapshot_expired);
  }

  const auto current = current_.lock();
  std::optional<Snapshot>& held = current->held;
  const bool looks_the_same = held && held->order == snapshot.order &&
                              held->filter == snapshot.filter &&
                              held->index.same_visible_order(snapshot.index);
  snapshot.token = ++current->last_token;
  snapshot.order_key = looks_the_same ? held->order_key : snapshot.token;
  held = std::move(snapshot);
  return held->info();
}

}  // namespace vorlen::browse
