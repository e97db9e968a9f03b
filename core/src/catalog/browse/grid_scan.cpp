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

// Every file in order, in stretches of ids that follow each other.
template <class Key>
using Stretches = std::vector<std::vector<File<Key>>>;

// Adds the files with ids in (`after`, `upto`] to `files` in order, and one more than `capacity`
// at most.
template <class Key>
SqlResult<void> read_files(sqlite::Connection& db, std::string_view key, ImageId after,
                           ImageId upto, std::size_t capacity, std::vector<File<Key>>& files) {
  return db.each<File<Key>>(
      fmt::format("SELECT i.id, i.pair_image_id, i.origin = 'native', i.source_pair_uid IS NOT "
                  "NULL, i.cull_effective, {} FROM images i WHERE i.id > ?1 AND i.id <= ?2 "
                  "ORDER BY i.id LIMIT ?3",
                  key),
      [&](File<Key>&& file) { files.push_back(std::move(file)); }, after, upto, capacity + 1);
}

// The whole library's photos, as `read_photos` gives them, from one pass over its files. Nothing
// when it has more files than `capacity`, which `read_photos` then has to count.
template <class Key>
std::optional<std::vector<Photo<Key>>> photos_of(const Stretches<Key>& stretches,
                                                 std::size_t capacity) {
  std::size_t count = 0;
  for (const std::vector<File<Key>>& stretch : stretches) count += stretch.size();
  if (count > capacity) return std::nullopt;
  const auto each_file = [&](auto visit) {
    for (const std::vector<File<Key>>& stretch : stretches) std::ranges::for_each(stretch, visit);
  };
  std::vector<ImageLink> links;
  links.reserve(count);
  each_file([&](const File<Key>& file) {
    links.push_back({file.id, file.pair, file.native, file.sourced});
  });
  const std::vector<std::optional<ImageId>> partners = logical_partners(links);
  links = {};

  std::vector<Photo<Key>> photos;
  photos.reserve(static_cast<std::size_t>(std::ranges::count_if(
      partners, [](const std::optional<ImageId>& partner) { return partner.has_value(); })));
  std::size_t at = 0;
  each_file([&](const File<Key>& file) {
    if (const std::optional<ImageId> partner = partners[at++])
      photos.push_back({file.id, *partner, file.cull, file.key});
  });
  return photos;
}

// The photos that have a value come first, then those without it, each part in order of its own.
// Files are mostly added in the order they were taken, so a part is often in order already, or in
// reverse when the order is descending, and then costs no sort.
template <class Key>
void sort_photos(std::vector<Photo<Key>>& photos, bool descending) {
  // Moves the few without a value behind the rest, keeping both in order, and copies only those.
  const auto has_none = [](const Photo<Key>& photo) { return !photo.key.has_value(); };
  std::vector<Photo<Key>> valueless;
  std::ranges::copy_if(photos, std::back_inserter(valueless), has_none);
  std::erase_if(photos, has_none);
  const std::ptrdiff_t with_value = std::ssize(photos);
  photos.insert(photos.end(), valueless.begin(), valueless.end());
  const auto without = photos.begin() + with_value;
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
      headings.memberships_.reserve(TRY(db.one<std::size_t>("SELECT count(*) FROM shoot_images")));
      TRY(read_stretch(db, std::numeric_limits<ImageId>::min(), std::numeric_limits<ImageId>::max(),
                       headings.memberships_));
      headings.merge(TRY(read_scened(db)));
    }
    return headings;
  }

  // Adds the memberships of the files with ids in (`after`, `upto`] to `memberships`, in order,
  // as the index by image already holds them, but without their scenes.
  static SqlResult<void> read_stretch(sqlite::Connection& db, ImageId after, ImageId upto,
                                      std::vector<Membership>& memberships) {
    return db.each<Membership>(
        "SELECT image_id, shoot_id, 0 FROM shoot_images WHERE image_id > ?1 AND image_id <= ?2 "
        "ORDER BY image_id, shoot_id",
        [&](Membership&& membership) { memberships.push_back(membership); }, after, upto);
  }

  // The few memberships that name a scene.
  static SqlResult<std::vector<Membership>> read_scened(sqlite::Connection& db) {
    return db.all<Membership>(
        "SELECT image_id, shoot_id, scene_id FROM shoot_images WHERE scene_id IS NOT NULL");
  }

  // Stretches that `read_stretch` read, in order of their ids, and their scenes.
  static Headings join(std::span<std::vector<Membership>> stretches,
                       std::vector<Membership> scened) {
    Headings headings;
    std::size_t count = 0;
    for (const std::vector<Membership>& stretch : stretches) count += stretch.size();
    headings.memberships_.reserve(count);
    for (std::vector<Membership>& stretch : stretches) {
      headings.memberships_.insert(headings.memberships_.end(), stretch.begin(), stretch.end());
      stretch = {};
    }
    headings.merge(std::move(scened));
    return headings;
  }

  Membership of(ImageId owner, ImageId partner) const {
    for (const ImageId file : {owner, partner}) {
      if (const Membership* first = first_where_dense(file)) return *first;
      const auto found = std::ranges::lower_bound(memberships_, file, {}, &Membership::image);
      if (found != memberships_.end() && found->image == file) return *found;
    }
    return {};
  }

 private:
  // Most files are in one shoot and their ids follow one another, so that a file's first
  // membership is mostly where its id says.
  const Membership* first_where_dense(ImageId file) const {
    if (memberships_.empty() || file < memberships_.front().image) return nullptr;
    const auto at =
        static_cast<std::size_t>(file) - static_cast<std::size_t>(memberships_.front().image);
    if (at >= memberships_.size() || memberships_[at].image != file) return nullptr;
    return at == 0 || memberships_[at - 1].image != file ? &memberships_[at] : nullptr;
  }

  void merge(std::vector<Membership> scened) {
    std::ranges::sort(scened);
    auto scene = scened.begin();
    for (Membership& membership : memberships_) {
      while (scene != scened.end() &&
             std::tie(scene->image, scene->shoot) < std::tie(membership.image, membership.shoot)) {
        ++scene;
      }
      if (scene != scened.end() && scene->image == membership.image &&
          scene->shoot == membership.shoot) {
        membership.scene = scene->scene;
      }
    }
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
  std::optional<std::vector<Photo<Key>>> photos;
  Headings headings;
};

// The whole library's photos, and their headings if `with_headings`, read at once: the files in
// stretches of ids on half of the connections or one more, and their memberships in stretches of
// photos on the others. Each is a walk of its own over pages that a cold disk gives up one at a
// time, so several at once take a fraction of the time of one. The room for what they read is made
// on this thread first, since memory that another thread takes stays with that thread; ids mostly
// fill their stretch, most files are in one shoot, and room that nothing takes is untouched.
template <class Key>
SqlResult<Scanned<Key>> scan_library(Readers readers, std::string_view key, std::size_t capacity,
                                     bool with_headings) {
  const std::size_t for_memberships = with_headings ? readers.size() / 2 : 0;
  const Readers for_files = readers.first(readers.size() - for_memberships);
  const ImageId last =
      TRY(readers.front()->one<std::optional<ImageId>>("SELECT max(id) FROM images")).value_or(0);
  const auto bound = [&](std::size_t part, std::size_t parts) {
    if (part == 0) return std::numeric_limits<ImageId>::min();
    return part == parts ? last : last / static_cast<ImageId>(parts) * static_cast<ImageId>(part);
  };
  const auto room = [&](std::size_t part, std::size_t parts) {
    const ImageId ids = bound(part + 1, parts) - std::max<ImageId>(bound(part, parts), 0);
    return std::min(static_cast<std::size_t>(std::max<ImageId>(ids, 0)), capacity + 1);
  };
  Stretches<Key> stretches(for_files.size());
  for (std::size_t part = 0; part < for_files.size(); ++part) {
    stretches[part].reserve(room(part, for_files.size()));
  }
  std::vector<std::vector<Membership>> memberships(for_memberships);
  for (std::size_t part = 0; part < for_memberships; ++part) {
    memberships[part].reserve(room(part, for_memberships));
  }
  std::vector<Membership> scened;

  std::vector<SqlResult<void>> results(readers.size());
  parallel_for(results.size(), results.size(), [&](std::size_t task) {
    if (task < for_files.size()) {
      results[task] = read_files<Key>(*for_files[task], key, bound(task, for_files.size()),
                                      bound(task + 1, for_files.size()), capacity, stretches[task]);
      return;
    }
    const std::size_t part = task - for_files.size();
    const ImageId upto = part + 1 == for_memberships ? std::numeric_limits<ImageId>::max()
                                                     : bound(part + 1, for_memberships);
    results[task] = [&, &db = *readers[task]]() -> SqlResult<void> {
      TRY(Headings::read_stretch(db, bound(part, for_memberships), upto, memberships[part]));
      if (part == 0) scened = TRY(Headings::read_scened(db));
      return {};
    }();
  });
  for (SqlResult<void>& result : results) TRY(std::move(result));

  Scanned<Key> scanned;
  scanned.photos = photos_of(stretches, capacity);
  if (for_memberships > 0) {
    scanned.headings = Headings::join(memberships, std::move(scened));
  } else if (with_headings && scanned.photos) {
    scanned.headings = TRY(Headings::read(*readers.front(), std::nullopt));
  }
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
    Scanned<Key> library = TRY(scan_library<Key>(readers, key, capacity, with_headings));
    scanned = std::move(library.photos);
    headings = std::move(library.headings);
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
