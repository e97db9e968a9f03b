/*
 * Plans the bursts of a shoot and digests what the plan rests on. Frames are read by camera and
 * time and cut greedily into runs, each frame being compared with the first and the last of the
 * run so far. Snapshots of earlier choices then add groups from the frames that no run took. The
 * plan and the digest each take several queries, so a caller that needs them to agree must run
 * both in one read transaction.
 */
#include "catalog/edits/bursts/grouping.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "base/hash.h"
#include "base/json/value.h"
#include "base/text.h"
#include "catalog/edits/bursts/burst.h"

namespace vorlen::catalog::bursts {
namespace {

constexpr std::uint64_t max_gap_seconds = 2;
constexpr std::uint64_t max_span_seconds = 10;
constexpr double max_focal_ratio = 1.35;
constexpr double max_aspect_difference = 0.12;
constexpr std::size_t max_hash_digits = 64;
constexpr int max_hash_distance = 12;

bool can_join(const Candidate& frame) {
  return frame.capture_ts && (frame.camera_id || !frame.dated_by_file);
}

// An unknown camera matches every other, so this does not carry over from frame to frame. That is
// why `compatible` asks it of both the anchor and the last frame: with an anchor of unknown
// camera, only the last frame can tell camera 1 from camera 2.
bool same_camera(const Candidate& a, const Candidate& b) {
  return !a.camera_id || !b.camera_id || a.camera_id == b.camera_id;
}

bool follows_within(const Candidate& earlier, const Candidate& later, std::uint64_t seconds) {
  if (!earlier.capture_ts || !later.capture_ts || later.capture_ts < earlier.capture_ts)
    return false;
  // Unsigned, since the difference of two far apart stamps can overflow a signed integer. As
  // `later` is not the smaller, the result is exact even below zero: from -5 to 3 it is 8.
  return static_cast<std::uint64_t>(*later.capture_ts) - *earlier.capture_ts <= seconds;
}

bool similar_focal_length(const Candidate& a, const Candidate& b) {
  const auto [shorter, longer] =
      std::minmax({a.focal_length.value_or(0), b.focal_length.value_or(0)});
  // Zero stands for an unknown length, which matches anything and must not become a divisor.
  // Lengths of 24 and 32 give 1.33 and pass, 24 and 35 give 1.46 and do not.
  return shorter <= 0 || longer / shorter <= max_focal_ratio;
}

// The longer side over the shorter; 0 when the size is unknown.
double aspect_ratio(const Candidate& frame) {
  const auto [shorter, longer] = std::minmax({frame.width.value_or(0), frame.height.value_or(0)});
  return shorter < 1 ? 0 : static_cast<double>(longer) / static_cast<double>(shorter);
}

// Since the ratio ignores which side is longer, a camera turned upright between two frames does
// not part them.
bool similar_shape(const Candidate& a, const Candidate& b) {
  const auto [smaller, larger] = std::minmax({aspect_ratio(a), aspect_ratio(b)});
  return smaller == 0 || (larger - smaller) / larger <= max_aspect_difference;
}

bool similar_look(const Candidate& a, const Candidate& b) {
  if (!a.phash || !b.phash) return true;
  const std::size_t digits = a.phash->size();
  // A missing hash says nothing, but one that is there and cannot be compared counts as a
  // different look.
  if (digits == 0 || digits > max_hash_digits || b.phash->size() != digits) return false;
  // Fills an odd number of digits up to whole bytes, so "fff" is read as "0fff". Both hashes have
  // the same length and get the same zero, which adds no distance.
  const std::string padding(digits % 2, '0');
  const auto first = text::from_hex(padding + *a.phash);
  const auto second = text::from_hex(padding + *b.phash);
  if (!first || !second) return false;
  int distance = 0;
  for (std::size_t i = 0; i < first->size(); ++i) {
    distance += std::popcount(static_cast<unsigned>((*first)[i] ^ (*second)[i]));
  }
  return distance <= max_hash_distance;
}

// Expects the frames sorted, as it only ever compares neighbours and the anchor. A frame that does
// not fit becomes the next anchor, and no frame is tried twice in the same run. With a frame every
// 2 seconds from 0 on, the run ends at 10, and 12 starts a new one because its span is too long.
std::vector<Group> runs_of(const std::vector<Candidate>& frames) {
  std::vector<Group> runs;
  for (std::size_t first = 0, next = 0; first < frames.size(); first = next) {
    Group run{frames[first].id};
    for (next = first + 1; next < frames.size() && run.size() < max_frames; ++next) {
      if (!compatible(frames[first], frames[next - 1], frames[next])) break;
      run.push_back(frames[next].id);
    }
    if (run.size() >= min_frames) runs.push_back(std::move(run));
  }
  return runs;
}

// The photos of a choice's snapshot that are still in the shoot.
SqlResult<Group> frames_in_snapshot(sqlite::Connection& db, std::int64_t shoot_id,
                                    std::string_view members_json) {
  // The cross join makes SQLite look up the photo by its uid first and then its place in the
  // shoot. The answer is the id of the owning logical photo, so two entries may yield the same
  // one.
  static const std::string sql = logical_sql(R"(
      SELECT ({owner_of} f.id) FROM images f CROSS JOIN shoot_images m ON m.image_id = f.id
      WHERE m.shoot_id = ?1 AND f.uid = ?2)");
  Group frames;
  const auto snapshot = json::parse(members_json);
  const json::Array* entries = snapshot ? snapshot->as_array() : nullptr;
  // Judged by the frames that the snapshot lists, before those that are gone are left out.
  if (entries == nullptr || entries->size() < min_frames || entries->size() > max_frames) {
    return frames;
  }
  for (const json::Value& entry : *entries) {
    const std::string* uid = entry["image_uid"].as_string();
    if (uid == nullptr) continue;
    if (const auto id = TRY(db.optional<ImageId>(sql, shoot_id, *uid))) frames.push_back(*id);
  }
  return frames;
}

SqlResult<void> add_chosen_groups(sqlite::Connection& db, std::int64_t shoot_id,
                                  std::vector<Group>& groups) {
  std::unordered_set<ImageId> grouped;
  for (const Group& group : groups) grouped.insert(group.begin(), group.end());
  const auto snapshots = TRY(db.all<std::string>(
      "SELECT members_json FROM group_best_choices WHERE shoot_id = ?1 AND group_kind = 'burst'",
      shoot_id));
  for (const std::string& snapshot : snapshots) {
    Group group = TRY(frames_in_snapshot(db, shoot_id, snapshot));
    // The insert fails for a frame of a run, of a snapshot handled before, or listed twice here,
    // which keeps every photo in one group at most.
    std::erase_if(group, [&](ImageId id) { return !grouped.insert(id).second; });
    // One frame is enough here, unlike in a run: if a run took 1 and 2 of a snapshot of 1, 2 and
    // 3, then 3 becomes a group of its own.
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return {};
}

}  // namespace

bool compatible(const Candidate& anchor, const Candidate& last, const Candidate& next) {
  return can_join(anchor) && can_join(next) && same_camera(anchor, next) &&
         same_camera(last, next) && follows_within(last, next, max_gap_seconds) &&
         follows_within(anchor, next, max_span_seconds) && similar_focal_length(anchor, next) &&
         similar_shape(anchor, next) && similar_look(anchor, next);
}

SqlResult<std::vector<Group>> plan_groups(sqlite::Connection& db, std::int64_t shoot_id) {
  // The columns follow the order of the fields of `Candidate`. Sorting by camera before time keeps
  // two cameras that shot at once from breaking up each other's runs, and the id settles equal
  // times. A photo without a metadata row counts as not dated by its file.
  static const std::string sql = logical_sql(R"(
      SELECT i.id, i.capture_ts, m.camera_id, m.phash, m.focal_length, m.width, m.height,
             coalesce(m.exif_probed = 1 AND m.exif_capture_ts IS NULL, 0)
      {owner_join} LEFT JOIN image_meta m ON m.image_id = i.id
      WHERE i.id IN (SELECT image_id FROM shoot_images WHERE shoot_id = ?1) AND {is_owner}
      ORDER BY m.camera_id, i.capture_ts, i.id)");
  std::vector<Group> groups = runs_of(TRY(db.all<Candidate>(sql, shoot_id)));
  TRY(add_chosen_groups(db, shoot_id, groups));
  return groups;
}

SqlResult<std::string> fingerprint(sqlite::Connection& db, std::int64_t shoot_id) {
  static const std::string photos = logical_sql(R"(
      SELECT json_array(i.id, i.uid, i.capture_ts, i.missing_since, i.pair_image_id,
                        i.source_pair_uid, i.origin, m.camera_id, m.phash, m.focal_length, m.width,
                        m.height, m.exif_probed = 1 AND m.exif_capture_ts IS NULL)
      {owner_join} LEFT JOIN image_meta m ON m.image_id = i.id
      WHERE i.id IN (SELECT image_id FROM shoot_images WHERE shoot_id = ?1) AND {is_owner}
      ORDER BY i.id)");
  // Which frame of ours was chosen does not move any group, only which frames there were.
  constexpr std::string_view choices = R"(
      SELECT CASE WHEN uid LIKE 'v2-burst:%' THEN json_array(uid, members_json)
                  ELSE json_array(uid, source_best_image_uid, image_id, members_json) END
      FROM group_best_choices WHERE shoot_id = ?1 AND group_kind = 'burst' ORDER BY uid)";
  // The digest depends on the order of the lines, hence the sorting in both queries.
  Blake3 digest;
  for (const std::string_view sql : {std::string_view(photos), choices}) {
    TRY(db.each<std::string>(sql, [&](std::string&& line) { digest.update(line); }, shoot_id));
  }
  return digest.hex();
}

}  // namespace vorlen::catalog::bursts
