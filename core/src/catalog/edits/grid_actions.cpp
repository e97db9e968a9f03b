/*
 * Adds a selection to a shoot and, for a move, takes it out of others. Both edits expand and check
 * the selection with checked_members and end in transfer; a move first works out its departures,
 * the pairs of shoot and photo to be removed. All refusals specific to a move happen while
 * departures are gathered, before transfer writes anything.
 */
#include "catalog/edits/grid_actions.h"

#include <set>

#include "catalog/edits/membership.h"
#include "catalog/edits/shoots.h"

namespace vorlen::catalog {
namespace {

struct Departure {
  std::string shoot_uid;
  ImageRef photo;
};

// The request must have a source, which is read without a check. A selected photo passes if any of
// its linked files is in the source, so a RAW file that is there vouches for a JPEG that is not.
// Departures then list just the files that really are members.
Edited<std::vector<Departure>> departures_from_source(sqlite::Connection& db,
                                                      const MoveToShootRequest& request,
                                                      const std::vector<ImageRef>& members) {
  const std::string& source = *request.source_shoot_uid;
  const std::int64_t source_id = TRY(shoot_row_id(db, source));
  for (const ImageId selected : request.image_ids) {
    bool shown_in_source = false;
    const std::vector<ImageId> files = TRY(with_linked_files(db, {&selected, 1}));
    for (const ImageId file : files) shown_in_source |= TRY(is_member(db, source_id, file));
    if (!shown_in_source) return fail(EditErrorCode::image_not_in_shoot);
  }
  std::vector<Departure> departures;
  for (const ImageRef& member : members) {
    if (TRY(is_member(db, source_id, member.id))) departures.push_back({source, member});
  }
  return departures;
}

SqlResult<std::vector<std::string>> shoots_of(sqlite::Connection& db, ImageId member) {
  return db.all<std::string>(R"(
      SELECT s.uid FROM shoot_images m JOIN shoots s ON s.id = m.shoot_id
      WHERE m.image_id = ?1 ORDER BY s.id)",
                             member);
}

Edited<std::vector<Departure>> departures_from_all(sqlite::Connection& db,
                                                   const MoveToShootRequest& request,
                                                   const std::vector<ImageRef>& members) {
  std::vector<Departure> departures;
  std::set<std::string> involved;
  for (const ImageRef& member : members) {
    for (const std::string& shoot : TRY(shoots_of(db, member.id))) {
      involved.insert(shoot);
      // Without a target the comparison holds for any shoot, so the photos leave all they are in.
      if (shoot != request.target_shoot_uid) departures.push_back({shoot, member});
    }
  }
  // The target counts as involved: photos in A and in the target make two and need confirmation,
  // while photos in A alone do not.
  if (involved.size() > 1 && !request.confirmed) {
    return fail(EditErrorCode::move_confirmation_required);
  }
  return departures;
}

// Adds the members to the target, or to a new shoot, and then lets the departures go.
Edited<EditResult> transfer(sqlite::Connection& db, LibraryMode mode,
                            const std::vector<ImageRef>& members,
                            const std::optional<std::string>& target_uid,
                            const std::vector<Departure>& departures) {
  // Creating a shoot is a change even if no photo is added.
  EditResult result{.changed = !target_uid || !departures.empty()};
  if (!target_uid) {
    result.created_uid = TRY(create_shoot_in(db, mode, {std::string(untitled_shoot)}));
  }
  const std::string& target = target_uid ? *target_uid : *result.created_uid;
  const std::int64_t target_id = TRY(shoot_row_id(db, target));

  MembershipBatch batch;
  for (const ImageRef& member : members) {
    // Existing members are skipped, so adding the same photos again reports no change.
    if (TRY(is_member(db, target_id, member.id))) continue;
    TRY(batch.enter(db, target));
    result.changed |= TRY(add_image_to_shoot_in(db, mode, {target, member.uid}));
  }
  for (const auto& [shoot, photo] : departures) {
    TRY(batch.enter(db, shoot));
    // The cover is cleared while the photo is still a member, ahead of its removal.
    TRY(clear_departing_cover_in(db, mode, shoot, photo.id));
    TRY(remove_image_from_shoot_in(db, mode, {shoot, photo.uid}));
  }
  TRY(batch.finish(db));
  return result;
}

}  // namespace

Edited<EditResult> add_to_shoot(sqlite::Connection& db, const AddToShootRequest& request) {
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode mode) -> Edited<EditResult> {
    const std::vector<ImageRef> members = TRY(checked_members(db, request.image_ids));
    return transfer(db, mode, members, request.target_shoot_uid, {});
  });
}

Edited<std::vector<std::string>> shoots_of_selection(sqlite::Connection& db, ImageIds ids) {
  const std::vector<ImageRef> members = TRY(checked_members(db, ids));
  std::vector<std::string> shoots;
  std::set<std::string> seen;
  for (const ImageRef& member : members) {
    for (std::string& shoot : TRY(shoots_of(db, member.id))) {
      // The set copies the name before it is moved out. Members in A, B and then B, C give A, B,
      // C, in order of first meeting.
      if (seen.insert(shoot).second) shoots.push_back(std::move(shoot));
    }
  }
  return shoots;
}

Edited<EditResult> move_to_shoot(sqlite::Connection& db, const MoveToShootRequest& request) {
  return run_edit(db, TrialFeature::shoots, [&](LibraryMode mode) -> Edited<EditResult> {
    const std::vector<ImageRef> members = TRY(checked_members(db, request.image_ids));
    const std::optional<std::string>& source = request.source_shoot_uid;
    // Moving within one shoot changes nothing, but the lookup still fails for an unknown shoot.
    // The test for a source keeps two absent uids from passing as the same shoot.
    if (source && source == request.target_shoot_uid) {
      TRY(shoot_row_id(db, *source));
      return EditResult();
    }
    const auto departures = TRY(source ? departures_from_source(db, request, members)
                                       : departures_from_all(db, request, members));
    return transfer(db, mode, members, request.target_shoot_uid, departures);
  });
}

}  // namespace vorlen::catalog
