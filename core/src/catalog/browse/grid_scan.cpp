#include "catalog/browse/grid_scan.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <map>

#include "base/parallel.h"

// Both tables are read in the order in which they are stored, and sorted and joined here. That is
// several times faster than having SQLite do it, and spills nothing to disk.
namespace vorlen::catalog {
namespace {

// The shoot that the grid is limited to.
using Scope = std::optional<std::int64_t>;

// Stands for a shoot or a scene that there is none of; no row has it.
constexpr std::int64_t no_row = 0;

template <class Key>
struct Photo {
  ImageId id = 0;
  ImageId partner = 0;  // Its own id when it has none.
  CullState cull = CullState::unflagged;
  std::optional<Key> key;
};

struct Membership {
  ImageId image = 0;
  std::int64_t shoot = no_row;
  std::int64_t scene = no_row;

  auto operator<=>(const Membership&) const = default;
};

// Reads one photo more than `capacity` at most.
template <class Key>
SqlResult<std::vector<Photo<Key>>> read_photos(sqlite::Connection& db, Scope scope,
                                               std::string_view key, std::size_t capacity) {
  const std::string sql = logical_sql(
      fmt::format("SELECT i.id, COALESCE(p.id, i.id), i.cull_effective, {} {{owner_join}} "
                  "WHERE {} {{is_owner}} LIMIT ?2",
                  key, scope ? "{in_shoot} AND" : ""));
  return db.all<Photo<Key>>(sql, scope, capacity + 1);
}

// A row of `images`, with what the grid and the rule of logical photos read of it.
template <class Key>
struct File {
  ImageId id = 0;
  std::optional<ImageId> pair;
  bool native = true;
  bool sourced = false;
  CullState cull = CullState::unflagged;
  std::optional<Key> key;
};

using Readers = std::span<sqlite::Connection* const>;

// The files with ids in (`after`, `upto`], in order, and one more than `capacity` at most.
template <class Key>
SqlResult<std::vector<File<Key>>> read_files(sqlite::Connection& db, std::string_view key,
                                             ImageId after, ImageId upto, std::size_t capacity) {
  return db.all<File<Key>>(
      fmt::format("SELECT i.id, i.pair_image_id, i.origin = 'native', i.source_pair_uid IS NOT "
                  "NULL, i.cull_effective, {} FROM images i WHERE i.id > ?1 AND i.id <= ?2 "
                  "ORDER BY i.id LIMIT ?3",
                  key),
      after, upto, capacity + 1);
}

// Every file in order, read at once in as many stretches of ids as there are connections. Nothing
// when there are more than `capacity`.
template <class Key>
SqlResult<std::optional<std::vector<File<Key>>>> read_all_files(Readers readers,
                                                                std::string_view key,
                                                                std::size_t capacity) {
  const ImageId last =
      TRY(readers.front()->one<std::optional<ImageId>>("SELECT max(id) FROM images")).value_or(0);
  const auto bound = [&](std::size_t part) {
    if (part == 0) return std::numeric_limits<ImageId>::min();
    if (part == readers.size()) return last;
    return last / static_cast<ImageId>(readers.size()) * static_cast<ImageId>(part);
  };
  std::vector<SqlResult<std::vector<File<Key>>>> parts(readers.size());
  parallel_for(readers.size(), readers.size(), [&](std::size_t part) {
    parts[part] = read_files<Key>(*readers[part], key, bound(part), bound(part + 1), capacity);
  });

  std::vector<File<Key>> files;
  for (SqlResult<std::vector<File<Key>>>& part : parts) {
    const std::vector<File<Key>> stretch = TRY(std::move(part));
    if (files.size() + stretch.size() > capacity) return std::optional<std::vector<File<Key>>>();
    files.insert(files.end(), stretch.begin(), stretch.end());
  }
  return std::optional(std::move(files));
}

// The whole library's photos, as `read_photos` gives them, from one pass over its files. Nothing
// when it has more files than `capacity`, which `read_photos` then has to count.
template <class Key>
SqlResult<std::optional<std::vector<Photo<Key>>>> scan_library(Readers readers,
                                                               std::string_view key,
                                                               std::size_t capacity) {
  const std::optional<std::vector<File<Key>>> read =
      TRY(read_all_files<Key>(readers, key, capacity));
  if (!read) return std::nullopt;
  const std::vector<File<Key>>& files = *read;
  std::vector<ImageLink> links;
  links.reserve(files.size());
  for (const File<Key>& file : files)
    links.push_back({file.id, file.pair, file.native, file.sourced});
  const std::vector<std::optional<ImageId>> partners = logical_partners(links);

  std::vector<Photo<Key>> photos;
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (partners[at])
      photos.push_back({files[at].id, *partners[at], files[at].cull, files[at].key});
  }
  return std::optional(std::move(photos));
}

// The photos that have a value come first, then those without it, each part in order of its own.
// Files are mostly added in the order they were taken, so a part is often in order already, or in
// reverse when the order is descending, and then costs no sort.
template <class Key>
void sort_photos(std::vector<Photo<Key>>& photos, bool descending) {
  const auto without = std::ranges::stable_partition(photos, [](const Photo<Key>& photo) {
                         return photo.key.has_value();
                       }).begin();
  const auto sort_part = [&](auto first, auto last, auto less) {
    if (descending) std::reverse(first, last);
    const auto in_order = [&](const Photo<Key>& a, const Photo<Key>& b) {
      return descending ? less(b, a) : less(a, b);
    };
    if (!std::is_sorted(first, last, in_order)) std::sort(first, last, in_order);
  };
  sort_part(photos.begin(), without, [](const Photo<Key>& a, const Photo<Key>& b) {
    return std::tie(*a.key, a.id) < std::tie(*b.key, b.id);
  });
  sort_part(without, photos.end(),
            [](const Photo<Key>& a, const Photo<Key>& b) { return a.id < b.id; });
}

// Which heading each photo stands under: that of its first shoot, by either of its files.
class Headings {
 public:
  static SqlResult<Headings> read(sqlite::Connection& db, Scope scope) {
    Headings headings;
    if (scope) {
      headings.memberships_ = TRY(db.all<Membership>(
          "SELECT image_id, shoot_id, COALESCE(scene_id, 0) FROM shoot_images NOT INDEXED "
          "WHERE shoot_id = ?1",
          scope));
      std::ranges::sort(headings.memberships_);
    } else {
      headings.memberships_ = TRY(read_all(db));
    }
    return headings;
  }

  Membership of(ImageId owner, ImageId partner) const {
    for (const ImageId file : {owner, partner}) {
      const auto found = std::ranges::lower_bound(memberships_, file, {}, &Membership::image);
      if (found != memberships_.end() && found->image == file) return *found;
    }
    return {};
  }

 private:
  // Every membership, in order. The index by image already holds them so, and the few that name a
  // scene are merged in.
  static SqlResult<std::vector<Membership>> read_all(sqlite::Connection& db) {
    std::vector<Membership> all = TRY(db.all<Membership>(
        "SELECT image_id, shoot_id, 0 FROM shoot_images ORDER BY image_id, shoot_id"));
    std::vector<Membership> scened = TRY(db.all<Membership>(
        "SELECT image_id, shoot_id, scene_id FROM shoot_images WHERE scene_id IS NOT NULL"));
    std::ranges::sort(scened);
    auto scene = scened.begin();
    for (Membership& membership : all) {
      while (scene != scened.end() &&
             std::tie(scene->image, scene->shoot) < std::tie(membership.image, membership.shoot)) {
        ++scene;
      }
      if (scene != scened.end() && scene->image == membership.image &&
          scene->shoot == membership.shoot) {
        membership.scene = scene->scene;
      }
    }
    return all;
  }

  std::vector<Membership> memberships_;
};

struct RunKey {
  std::int64_t shoot = no_row;
  std::int64_t scene = no_row;
  bool undated = false;

  auto operator<=>(const RunKey&) const = default;
};

SqlResult<Section> begin_section(sqlite::Connection& db, RunKey key, int occurrence) {
  const auto word = [](std::int64_t id) { return id == no_row ? "none" : std::to_string(id); };
  Section section{fmt::format("section-s{}-c{}-t{:d}-o{}", word(key.shoot), word(key.scene),
                              key.undated, occurrence)};
  using Text = std::optional<std::string>;
  const auto heading = TRY(db.optional<std::tuple<Text, Text, Text>>(R"(
      SELECT s.name || COALESCE(' / ' || NULLIF(c.name, ''), ''), s.uid, c.uid
      FROM shoots s LEFT JOIN scenes c ON c.id = ?2 WHERE s.id = ?1)",
                                                                     key.shoot, key.scene));
  if (heading) std::tie(section.name, section.shoot_uid, section.scene_uid) = *heading;
  return section;
}

SqlResult<std::vector<Section>> sections_of(sqlite::Connection& db, const Headings& headings,
                                            const std::vector<Photo<std::int64_t>>& photos) {
  std::vector<Section> sections;
  std::map<RunKey, int> occurrences;
  std::optional<RunKey> current;
  for (std::size_t slot = 0; slot < photos.size(); ++slot) {
    const auto& [id, partner, cull, captured] = photos[slot];
    const Membership heading = headings.of(id, partner);
    const RunKey key{heading.shoot, heading.scene, !captured};
    if (std::exchange(current, key) != key) {
      Section& begun = sections.emplace_back(TRY(begin_section(db, key, occurrences[key]++)));
      begun.first = slot;
      begun.from = captured;
    }
    Section& section = sections.back();
    ++section.count;
    section.from = std::min(section.from, captured);
    section.to = std::max(section.to, captured);
  }
  return sections;
}

template <class Key>
struct Scanned {
  SqlResult<std::optional<std::vector<Photo<Key>>>> photos;
  SqlResult<Headings> headings;
};

// The whole library's photos, and their headings if `with_headings`. Where there is more than one
// connection, the headings are read on the last while the files are read on the others.
template <class Key>
Scanned<Key> scan_with_headings(Readers readers, std::string_view key, std::size_t capacity,
                                bool with_headings) {
  Scanned<Key> scanned;
  if (!with_headings) {
    scanned.photos = scan_library<Key>(readers, key, capacity);
    return scanned;
  }
  const bool beside = readers.size() > 1;
  const Readers for_files = beside ? readers.first(readers.size() - 1) : readers;
  parallel_for(2, beside ? 2 : 1, [&](std::size_t task) {
    if (task == 0) {
      scanned.photos = scan_library<Key>(for_files, key, capacity);
    } else {
      scanned.headings = Headings::read(*readers.back(), std::nullopt);
    }
  });
  return scanned;
}

template <class Key>
SqlResult<std::optional<GridIndex>> index_by(Readers readers, std::string_view key,
                                             const GridOrder& order, CullFilter filter,
                                             std::size_t capacity) {
  sqlite::Connection& db = *readers.front();
  constexpr bool with_headings = std::is_integral_v<Key>;
  Scope scope;
  if (order.shoot_uid) {
    scope = TRY(db.optional<std::int64_t>("SELECT id FROM shoots WHERE uid = ?1", order.shoot_uid))
                .value_or(no_row);
  }
  std::optional<std::vector<Photo<Key>>> scanned;
  Headings headings;
  if (!scope) {
    Scanned<Key> library = scan_with_headings<Key>(readers, key, capacity, with_headings);
    scanned = TRY(std::move(library.photos));
    if (with_headings && scanned) headings = TRY(std::move(library.headings));
  }
  std::vector<Photo<Key>> photos =
      scanned ? std::move(*scanned) : TRY(read_photos<Key>(db, scope, key, capacity));
  if (photos.size() > capacity) return std::optional<GridIndex>();
  sort_photos(photos, order.descending);

  std::vector<Section> sections;
  if constexpr (with_headings) {
    if (!scanned) headings = TRY(Headings::read(db, scope));
    sections = TRY(sections_of(db, headings, photos));
  }
  std::vector<ImageId> ids;
  std::vector<CullState> statuses;
  for (const Photo<Key>& photo : photos) {
    ids.push_back(photo.id);
    statuses.push_back(photo.cull);
  }
  return std::optional(GridIndex(std::move(ids), std::move(statuses), std::move(sections), filter));
}

}  // namespace

SqlResult<std::optional<GridIndex>> build_grid_index(sqlite::Connection& db, const GridOrder& order,
                                                     CullFilter filter, std::size_t capacity,
                                                     std::span<sqlite::Connection* const> beside) {
  std::vector<sqlite::Connection*> readers{&db};
  readers.insert(readers.end(), beside.begin(), beside.end());
  switch (order.sort) {
    case GridSort::capture:
      return index_by<std::int64_t>(readers, "i.capture_ts", order, filter, capacity);
    case GridSort::filename:
      return index_by<std::string>(readers, "lower(i.filename)", order, filter, capacity);
    case GridSort::score:
      return index_by<double>(readers, "(SELECT overall FROM image_scores WHERE image_id = i.id)",
                              order, filter, capacity);
    case GridSort::sharpness:
      return index_by<double>(readers, "(SELECT focus FROM image_scores WHERE image_id = i.id)",
                              order, filter, capacity);
  }
  std::unreachable();
}

}  // namespace vorlen::catalog
