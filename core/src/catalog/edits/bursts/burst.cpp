/*
 * Reads a shoot's bursts from the stored groups, with their frames in order, the preferred frame
 * and the number of frames expected. Marker rows stand among the groups and divide them by id, so
 * `list` and `get` first ask `visible_range` which side of the marker to show. `losing_side` gives
 * the opposite side.
 */
#include "catalog/edits/bursts/burst.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace vorlen::catalog::bursts {
namespace {

constexpr std::int64_t no_upper_bound = std::numeric_limits<std::int64_t>::max();

// With a marker at id 40, groups 1-39 show while it is in the writing state, and those from 41 on
// show otherwise. Both bounds are exclusive, so the marker itself is on neither side.
SqlResult<GroupRange> visible_range(sqlite::Connection& db, std::int64_t shoot_id) {
  const auto marker = TRY(active_marker(db, shoot_id));
  if (!marker) return GroupRange{0, no_upper_bound};
  if (marker->state == Marker::State::writing) return GroupRange{0, marker->id};
  return GroupRange{marker->id, no_upper_bound};
}

// A shoot's stored choices, by the frame that each names.
class Choices {
 public:
  static SqlResult<Choices> of_shoot(sqlite::Connection& db, std::int64_t shoot_id) {
    static const std::string sql = logical_sql(R"(
        SELECT ({owner_of} c.image_id), c.source_best_image_uid, json_array_length(c.members_json)
        FROM group_best_choices c WHERE c.shoot_id = ?1 AND c.group_kind = 'burst'
        ORDER BY c.uid LIKE 'v2-burst:%' DESC, c.chosen_at DESC, c.id DESC)");
    using Row = std::tuple<std::optional<ImageId>, std::optional<std::string>, std::size_t>;
    Choices choices;
    const std::vector<Row> rows = TRY(db.all<Row>(sql, shoot_id));
    for (std::size_t rank = 0; rank < rows.size(); ++rank) {
      const auto& [owner, uid, frames] = rows[rank];
      // Rows come best first, and `try_emplace` keeps the entry already there, so a frame named by
      // several choices keeps the best one. A choice whose owner is not found can still be reached
      // by its uid.
      if (owner) choices.by_owner_.try_emplace(*owner, Choice{rank, frames});
      if (uid) choices.by_uid_.try_emplace(*uid, Choice{rank, frames});
    }
    return choices;
  }

  void apply_to(Burst& burst) const {
    const Choice* best = nullptr;
    for (const Member& member : burst.members) {
      const Choice* choice = naming(member);
      // With equal ranks the earlier frame stays preferred, which matters when two members lead to
      // the same choice.
      if (choice == nullptr || (best != nullptr && best->rank <= choice->rank)) continue;
      best = choice;
      burst.preferred = member.id;
    }
    // Five members and a choice made among seven frames give an expected count of 7 and an
    // incomplete burst. A choice made among three leaves it at 5. A missing member makes the burst
    // incomplete even when the count is right.
    burst.expected_count = std::max(burst.members.size(), best != nullptr ? best->frames : 0);
    burst.incomplete = burst.members.size() < burst.expected_count ||
                       std::ranges::any_of(burst.members, &Member::missing);
  }

 private:
  struct Choice {
    std::size_t rank;    // Lower wins: ours before converted ones, then the newer.
    std::size_t frames;  // That the burst had then.
  };

  const Choice* naming(const Member& member) const {
    if (const auto found = by_owner_.find(member.id); found != by_owner_.end()) {
      return &found->second;
    }
    const auto found = by_uid_.find(member.uid);
    return found != by_uid_.end() ? &found->second : nullptr;
  }

  std::unordered_map<ImageId, Choice> by_owner_;
  std::unordered_map<std::string, Choice> by_uid_;
};

SqlResult<std::vector<Burst>> bursts_in(sqlite::Connection& db, std::int64_t shoot_id,
                                        GroupRange range) {
  std::vector<Burst> bursts;
  using Row = std::tuple<std::int64_t, std::string, Member>;
  const auto collect = [&](Row&& row) {
    auto& [id, shoot_uid, member] = row;
    // A new burst starts whenever the id changes, which works only because the query orders its
    // rows by group id.
    if (bursts.empty() || bursts.back().id != id) bursts.push_back({id, shoot_id, shoot_uid});
    bursts.back().members.push_back(std::move(member));
  };
  // In SQLite, CROSS JOIN fixes the order of the loops as written, and INDEXED BY makes the query
  // fail if it cannot use that index.
  TRY(db.each<Row>(R"(
      SELECT g.id, s.uid, i.id, i.uid, m.position, i.missing_since IS NOT NULL
      FROM shoots s
      CROSS JOIN image_groups g INDEXED BY image_groups_shoot ON g.shoot_id = s.id
      CROSS JOIN image_group_members m ON m.group_id = g.id
      CROSS JOIN images i ON i.id = m.image_id
      WHERE s.id = ?1 AND g.kind = 'burst' AND g.id > ?2 AND g.id < ?3
      ORDER BY g.id, m.position)",
                   collect, shoot_id, range.above, range.below));
  const Choices choices = TRY(Choices::of_shoot(db, shoot_id));
  for (Burst& burst : bursts) choices.apply_to(burst);
  return bursts;
}

}  // namespace

std::vector<ImageId> Burst::frame_ids() const {
  std::vector<ImageId> ids;
  for (const Member& member : members) ids.push_back(member.id);
  return ids;
}

SqlResult<std::vector<Burst>> list(sqlite::Connection& db, std::int64_t shoot_id) {
  return bursts_in(db, shoot_id, TRY(visible_range(db, shoot_id)));
}

// Gives nothing for an unknown id, a group of another kind, a burst on the hidden side or one
// without members.
SqlResult<std::optional<Burst>> get(sqlite::Connection& db, std::int64_t burst_id) {
  const auto shoot_id = TRY(db.optional<std::int64_t>(
      "SELECT shoot_id FROM image_groups WHERE id = ?1 AND kind = 'burst'", burst_id));
  if (!shoot_id) return std::optional<Burst>();
  const GroupRange visible = TRY(visible_range(db, *shoot_id));
  if (burst_id <= visible.above || burst_id >= visible.below) return std::optional<Burst>();
  // The bounds are exclusive, so burst 12 is read with the range 11 to 13.
  std::vector<Burst> found = TRY(bursts_in(db, *shoot_id, {burst_id - 1, burst_id + 1}));
  return found.empty() ? std::nullopt : std::optional(std::move(found.front()));
}

SqlResult<std::optional<Marker>> active_marker(sqlite::Connection& db, std::int64_t shoot_id) {
  // The newest marker wins. The unary plus keeps SQLite from using an index on `id` for the
  // ordering.
  return db.optional<Marker>(R"(
      SELECT id, algo_version FROM image_groups
      WHERE shoot_id = ?1 AND kind = 'burst' AND algo_version IN (-1, -2)
      ORDER BY +id DESC LIMIT 1)",
                             shoot_id);
}

// Mirrors `visible_range` and must change together with it: with a marker at 40, the losing groups
// are those above 40 while writing and those below it otherwise.
GroupRange losing_side(const Marker& marker) {
  if (marker.state == Marker::State::writing) return {marker.id, no_upper_bound};
  return {0, marker.id};
}

}  // namespace vorlen::catalog::bursts
