/*
 * Stores, reads and restores the best frame chosen for a burst, as rows of `group_best_choices`. A
 * row is keyed by a uid made from the shoot and the burst's first member, and carries the uids of
 * all members, from which regrouping can gather the frames again. Choosing again updates the row
 * in place, while undo writes a whole row back under its old id. No function here opens a
 * transaction, so a caller whose steps must hold together brings its own.
 */
#include "catalog/edits/bursts/choice.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/json/value.h"

namespace vorlen::catalog::bursts {
namespace {

// Both the read and the insert use this order, after the row id, so a choice goes back column for
// column.
constexpr std::string_view choice_columns =
    "shoot_id, source_shoot_id, group_kind, source_best_image_uid, image_id, members_json, "
    "group_created_at, chosen_at";

std::string snapshot_of(const Burst& burst) {
  json::Array frames;
  for (const Member& member : burst.members) {
    // Numbered by place in the list and not by the stored position, so gaps close: positions 0 and
    // 2 become 0 and 1.
    frames.emplace_back(json::Object{{"image_uid", member.uid}, {"position", frames.size()}});
  }
  return json::to_text(frames);
}

}  // namespace

std::string group_uid(const Burst& burst) {
  return fmt::format("v2-burst:{}:{}", burst.shoot_uid, burst.members.at(0).uid);
}

// The result points into `burst` and must not outlive its members.
const Member* choosable_frame(const Burst& burst, ImageId id) {
  if (burst.members.size() < min_frames || burst.members.size() > max_frames) return nullptr;
  const auto frame = std::ranges::find(burst.members, id, &Member::id);
  return frame != burst.members.end() ? &*frame : nullptr;
}

SqlResult<void> choose_in(sqlite::Connection& db, const Burst& burst, ImageId chosen) {
  TRY(db.execute(R"(
      INSERT INTO group_best_choices
        (uid, shoot_id, group_kind, source_best_image_uid, image_id, members_json, chosen_at)
      VALUES (?1, ?2, 'burst', (SELECT uid FROM images WHERE id = ?3), ?3, ?4, datetime('now'))
      ON CONFLICT (uid) DO UPDATE SET
        source_shoot_id = NULL, source_best_image_uid = excluded.source_best_image_uid,
        image_id = excluded.image_id, members_json = excluded.members_json,
        chosen_at = excluded.chosen_at)",
                 group_uid(burst), burst.shoot_id, chosen, snapshot_of(burst)));
  return {};
}

SqlResult<std::optional<BurstChoice>> burst_choice(sqlite::Connection& db, std::string_view uid) {
  return db.optional<BurstChoice>(
      fmt::format("SELECT id, {} FROM group_best_choices WHERE uid = ?1", choice_columns), uid);
}

SqlResult<bool> put_choice_in(sqlite::Connection& db, std::string_view uid,
                              const std::optional<BurstChoice>& choice) {
  // Goes first, so that this uid's own row does not count as having taken the id. It has already
  // run when the answer is false.
  TRY(db.execute("DELETE FROM group_best_choices WHERE uid = ?1", uid));
  if (!choice) return true;
  const sqlite::Value& id = choice->front();
  if (TRY(db.one<bool>("SELECT EXISTS (SELECT 1 FROM group_best_choices WHERE id = ?1)", id))) {
    return false;
  }
  TRY(db.execute(fmt::format(R"(
      INSERT INTO group_best_choices (id, uid, {}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))",
                             choice_columns),
                 id, uid, std::vector(choice->begin() + 1, choice->end())));
  return true;
}

}  // namespace vorlen::catalog::bursts
